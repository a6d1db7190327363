/*
 * Derives repeatable numbers from a seed and a text: stableHash turns the pair into a starting
 * state, and each draw advances that state once, so results depend on the order of calls.
 */
#include "devserver/seeded.h"

#include <QByteArray>
#include <QString>

namespace bl::dev {

quint64 stableHash(QStringView text, quint64 seed)
{
    // FNV-1a over the UTF-8 bytes, mixed with the seed.
    quint64 hash = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
    for (const char byte : text.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

Seeded::Seeded(quint64 seed, QStringView salt)
    : m_state(stableHash(salt, seed))
{
}

quint64 Seeded::next()
{
    quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The top 53 bits fit a double exactly, so the result cannot round up to 1.
double Seeded::unit() { return double(next() >> 11) / double(1ULL << 53); }

double Seeded::between(double low, double high) { return low + (high - low) * unit(); }

int Seeded::below(int bound) { return int(next() % quint64(bound)); }

} // namespace bl::dev
