/*
 * Feeds both files into one SHA-256 as length, bytes, length, bytes.
 */
#include "runtime/apps/plugin_digest.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace bl::PluginDigest {

namespace {
    void addWithLength(QCryptographicHash& hash, const QByteArray& bytes)
    {
        // Without the length, "ab" with "c" and "a" with "bc" would hash alike; with it the input
        // starts with 2 or 1.
        const quint64 length = qToBigEndian(quint64(bytes.size()));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
        hash.addData(bytes);
    }
} // namespace

QString contentDigest(const QByteArray& manifest, const QByteArray& entry)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addWithLength(hash, manifest);
    addWithLength(hash, entry);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace bl::PluginDigest
