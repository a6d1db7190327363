/*
 * Checks a downloaded archive by its hash, and an unpacked folder by its signed manifest and its
 * version; a refusal is always an exception. The folder check goes from the outside in: the key
 * vouches for the manifest, and the manifest for each entry found on disk, with nothing extra and
 * nothing absent. verifyBundleVersion reads Info.json without checking where it came from, so it
 * belongs after verifyCodeSignature has passed for the same folder.
 */
#include "updater/signature_verifier.h"

#include "base/files.h"
#include "base/json.h"
#include "core/records/semantic_version.h"
#include "updater/code_signature.h"
#include "updater/helper/app_info.h"
#include "updater/update_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace bl::SignatureVerifier {

QString sha256Hex(const QString& file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        throw SystemError(u"cannot open %1: %2"_s.arg(file, input.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 piece = 1'048'576;
    // One buffer serves all rounds and may start uninitialized, because only the bytes just read
    // are hashed.
    QByteArray buffer(piece, Qt::Uninitialized);
    for (;;) {
        const qint64 read = input.read(buffer.data(), piece);
        if (read < 0)
            throw SystemError(u"cannot read %1: %2"_s.arg(file, input.errorString()));
        // Zero is the end of the file, a negative count an error. An empty file ends at once and
        // gives the hash of no bytes.
        if (read == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

void verifyHash(const QString& file, const QString& expected)
{
    const QString actual = sha256Hex(file);
    if (actual.compare(expected, Qt::CaseInsensitive) != 0)
        throw VerificationError::hashMismatch(expected, actual);
}

void verifyCodeSignature(const QString& folder, const QByteArray& publicKey)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        throw VerificationError::unreadableBundle();
    // A raw Ed25519 public key has 32 bytes. A running build without a key in its Info.json
    // arrives here with an empty one and can accept no update.
    if (publicKey.size() != 32)
        throw VerificationError::notSigned();

    const QDir root(folder);
    const std::optional<QByteArray> manifest = readFile(root.filePath(CodeSignature::manifestPath.toString()));
    const std::optional<QByteArray> signature = readFile(root.filePath(CodeSignature::signaturePath.toString()), 4096);
    if (!manifest || !signature)
        throw VerificationError::wrongSigner(u"the folder carries no signature"_s);
    // The signature covers the raw manifest bytes and is checked before they are decoded, so
    // everything below works on a list that this key signed.
    if (!CodeSignature::verify(*manifest, QByteArray::fromBase64(signature->trimmed()), publicKey))
        throw VerificationError::wrongSigner(u"the signature was not made with this build's key"_s);

    QList<CodeSignature::Entry> listed;
    try {
        listed = CodeSignature::decodeManifest(*manifest);
    } catch (const DecodingError& error) {
        // Turned into a VerificationError, so that callers see a refused download and not a
        // parsing problem.
        throw VerificationError::wrongSigner(u"the signed manifest cannot be read: "_s + error.description());
    }
    QList<CodeSignature::Entry> present;
    try {
        present = CodeSignature::scanFolder(folder);
    } catch (const SystemError& error) {
        // A folder that cannot be scanned completely cannot be compared completely, so it is
        // refused as well.
        throw VerificationError::wrongSigner(error.description());
    }

    QHash<QString, CodeSignature::Entry> byPath;
    // Keyed by path, so each entry on disk finds its signed counterpart directly; if the manifest
    // repeats a path, the later entry replaces the earlier one.
    for (const CodeSignature::Entry& entry : listed)
        byPath.insert(entry.path, entry);
    for (const CodeSignature::Entry& entry : present) {
        const auto found = byPath.constFind(entry.path);
        if (found == byPath.cend())
            throw VerificationError::wrongSigner(entry.path + u" is not in the signed manifest"_s);
        const CodeSignature::Entry& signedEntry = *found;
        // A link is compared by its target, a file by its hash, and the kinds must agree: a link
        // where a file was signed fails because the signed entry has no target, and a file where a
        // link was signed fails on the second branch.
        const bool sameHash = entry.link
            ? entry.link == signedEntry.link
            : !signedEntry.link && entry.sha256.compare(signedEntry.sha256, Qt::CaseInsensitive) == 0;
        if (!sameHash || entry.mode != signedEntry.mode)
            throw VerificationError::wrongSigner(entry.path + u" differs from the signed manifest"_s);
        // Matched entries are taken out, so whatever remains after the loop was signed but is not
        // on disk.
        byPath.remove(entry.path);
    }
    // Names just one of the absent paths, and which one depends on the hash order.
    if (!byPath.isEmpty())
        throw VerificationError::wrongSigner(byPath.cbegin().key() + u" is missing"_s);
}

void verifyBundleVersion(const QString& folder, const QString& expected, const QString& running)
{
    const std::optional<QJsonObject> info = readInfoJson(folder);
    if (!info)
        throw VerificationError::unreadableBundle();
    const QJsonValue value = info->value(u"CFBundleShortVersionString");
    if (!value.isString())
        throw VerificationError::unreadableBundle();
    const QString version = value.toString();
    // Compared as text, before any parsing: "1.4" would not pass for an advertised "1.4.0".
    if (version != expected)
        throw VerificationError::wrongSigner(
            u"the disk image contains "_s + version + u", not the "_s + expected + u" it advertised"_s);
    const auto offered = SemanticVersion::parse(version);
    const auto current = SemanticVersion::parse(running);
    // The offered version must be strictly newer. With 1.4.0 running, 1.4.1 passes while 1.4.0 and
    // 1.3.9 throw, and so does a version on either side that cannot be parsed.
    if (!offered || !current || !(*current < *offered))
        throw VerificationError::downgrade(running, version);
}

} // namespace bl::SignatureVerifier
