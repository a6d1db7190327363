#pragma once

#include "updater/latest_manifest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace bl::ReleasePackage {

// What went wrong, in a sentence for the person releasing.
class PackageError : public std::runtime_error {
public:
    explicit PackageError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

struct Options {
    QString installTree; // a `cmake --install` prefix: bin/brightledger, share/brightledger/Info.json, …
    QString privateKeyFile; // base64 of the raw 32-byte Ed25519 key, as generateKey writes it
    QString output; // folder that receives the archive and latest.json
    QUrl baseURL; // where the archive will be downloaded from (its folder)
    QString tag; // empty: "v" and the version
    QString publishedAt; // empty: now, ISO 8601 in UTC
    QString platform; // empty: this machine's, as the updater names it
    QString minimumSystemVersion; // empty: this machine's C library, which the build needs at least
    std::optional<QUrl> notes;
    bool mandatory = false;
};

struct Release {
    QString archive; // the signed .tar.gz
    QString feedEntry; // latest.json beside it
    LatestManifest manifest;
};

// Signs a copy of the install tree with the private key (which must belong to the tree's
// "BLUpdatePublicKey"), packs it as the archive the updater unpacks, checks it the way the updater
// will, and writes the feed entry. Throws PackageError.
Release package(const Options& options);

// Writes a new private key to `file` (0600; an existing file is never replaced) and returns the
// public key in base64, the value for -DBL_UPDATE_PUBLIC_KEY. Throws PackageError.
QString generateKey(const QString& file);

// Throws PackageError unless the file holds one base64 Ed25519 private key.
QByteArray readPrivateKey(const QString& file);

} // namespace bl::ReleasePackage
