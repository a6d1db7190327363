#pragma once

#include <QByteArray>
#include <QString>

namespace bl::SignatureVerifier {

// The checks between a download and its installation. Stateless; any thread.

// The file's SHA-256 as 64 lower-case hexadecimal characters, read 1 MiB at a time.
// Throws SystemError when the file cannot be opened or read.
QString sha256Hex(const QString& file);

// Throws VerificationError::hashMismatch unless the file's hash equals `expected`, in any letter case.
void verifyHash(const QString& file, const QString& expected);

// The unpacked application folder must carry a manifest signed with `publicKey` (the running
// build's raw Ed25519 key) that lists every file in it exactly. Throws unreadableBundle,
// notSigned (no usable key of our own) or wrongSigner with the reason.
void verifyCodeSignature(const QString& folder, const QByteArray& publicKey);

// The folder's Info.json version must be `expected` and newer than `running`. Throws
// unreadableBundle, wrongSigner or downgrade.
void verifyBundleVersion(const QString& folder, const QString& expected, const QString& running);

} // namespace bl::SignatureVerifier
