#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace bl::CodeSignature {

// An application folder is signed by a manifest of its files and an Ed25519 signature over the
// manifest's exact bytes, both inside the folder and left out of the manifest itself.
inline constexpr QStringView manifestPath = u"share/brightledger/CodeSignature/manifest.json";
inline constexpr QStringView signaturePath = u"share/brightledger/CodeSignature/signature";

// One file of the folder: a regular file with its mode bits and hash, or a link with its target.
struct Entry {
    QString path; // relative, "/"-separated
    int mode = 0; // permission bits (07777)
    QString sha256; // regular files
    std::optional<QString> link; // links: the target as written

    bool operator==(const Entry&) const = default;
};

// Every file and link below `folder` but the two signature files, sorted by path. Throws
// SystemError for an unreadable file and for anything that is neither a file, a folder nor a link.
QList<Entry> scanFolder(const QString& folder);

QByteArray encodeManifest(const QList<Entry>& entries);
// Throws DecodingError.
QList<Entry> decodeManifest(const QByteArray& bytes);

struct KeyPair {
    QByteArray privateKey; // raw 32 bytes
    QByteArray publicKey; // raw 32 bytes
};
// A fresh key pair, for release signing and tests; throws SystemError when OpenSSL fails.
KeyPair generateKeyPair();
QByteArray sign(const QByteArray& data, const QByteArray& privateKey);
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

// Writes the manifest of `folder` and its signature into the folder. Throws SystemError.
void signFolder(const QString& folder, const QByteArray& privateKey);

} // namespace bl::CodeSignature
