#pragma once

#include <QList>
#include <QStringView>

namespace bl::dev {

// A hash of text that is the same in every process (qHash is salted per process), so the data
// of one seed is the same on every run.
quint64 stableHash(QStringView text, quint64 seed = 0);

// A small deterministic generator (splitmix64) for the server's made-up data.
class Seeded {
public:
    Seeded(quint64 seed, QStringView salt);

    quint64 next();
    double unit(); // [0, 1)
    double between(double low, double high);
    int below(int bound); // [0, bound), bound > 0
    bool chance(double probability) { return unit() < probability; }
    template <class T> const T& pick(const QList<T>& items) { return items.at(below(int(items.size()))); }

private:
    quint64 m_state;
};

} // namespace bl::dev
