/*
 * Describes a folder as a sorted list of entries, writes that list as a JSON manifest and signs it
 * with Ed25519 through OpenSSL. signFolder runs the whole path: scanFolder, encodeManifest, sign,
 * then both files are written into the folder. The signature covers the manifest's bytes, not its
 * meaning, so verify needs the bytes exactly as stored, not a decoded and re-encoded copy. sign
 * and verify work on raw signatures, while the stored one is Base64 and must be decoded first.
 */
#include "updater/code_signature.h"

#include "base/files.h"
#include "base/json.h"
#include "updater/signature_verifier.h"
#include "updater/update_errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl::CodeSignature {

namespace {

    using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

    const auto* bytesOf(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

} // namespace

QList<Entry> scanFolder(const QString& folder)
{
    const QDir root(folder);
    QList<Entry> entries;
    // Hidden and System bring in dot files, dangling links, sockets and the like, so that they
    // reach the checks below instead of being passed over. Links to folders are not followed.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        // Leaving these out lets a signed folder be scanned again with the same result, as neither
        // file could describe itself.
        if (relative == manifestPath || relative == signaturePath)
            continue;
        struct stat info { };
        // lstat describes a link itself, where stat would describe its target.
        if (lstat(QFile::encodeName(path).constData(), &info) != 0)
            throw SystemError(u"cannot read "_s + relative);
        // The mask drops the file type: 0100755 becomes 0755, which the manifest holds as the
        // decimal number 493.
        Entry entry { relative, int(info.st_mode & 07777), {}, {} };
        if (S_ISDIR(info.st_mode))
            continue;
        if (S_ISLNK(info.st_mode)) {
            QByteArray target(PATH_MAX, 0);
            const ssize_t length = readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
            if (length < 0)
                throw SystemError(u"cannot read the link "_s + relative);
            // readlink adds no terminating zero and returns the length, so the buffer is cut to
            // it.
            target.resize(length);
            entry.link = QFile::decodeName(target);
        } else if (S_ISREG(info.st_mode))
            entry.sha256 = SignatureVerifier::sha256Hex(path);
        else
            throw SystemError(relative + u" is neither a file, a folder nor a link"_s);
        entries.append(entry);
    }
    // The iterator promises no order. Sorting by path makes the same files give the same manifest
    // bytes, whatever the file system returns first.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

QByteArray encodeManifest(const QList<Entry>& entries)
{
    QJsonArray files;
    for (const Entry& e : entries) {
        QJsonObject o { { u"path"_s, e.path }, { u"mode"_s, e.mode } };
        // An entry carries either `link` or `sha256`, and decodeManifest tells the two kinds apart
        // by whether `link` is present.
        if (e.link)
            o.insert(u"link"_s, *e.link);
        else
            o.insert(u"sha256"_s, e.sha256);
        files.append(o);
    }
    return toJsonBytes(QJsonObject { { u"files"_s, files } }, QJsonDocument::Indented);
}

QList<Entry> decodeManifest(const QByteArray& bytes)
{
    return JsonReader::parse(bytes).list(u"files", [](const JsonReader& r) {
        Entry e;
        e.path = r.string(u"path");
        e.mode = int(r.integer(u"mode"));
        e.link = r.optString(u"link");
        if (!e.link)
            e.sha256 = r.string(u"sha256");
        return e;
    });
}

KeyPair generateKeyPair()
{
    PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    if (!key)
        throw SystemError(u"cannot generate an Ed25519 key"_s);
    KeyPair pair { QByteArray(32, 0), QByteArray(32, 0) };
    // OpenSSL reads these as the buffer sizes and overwrites them with the lengths written, so the
    // arrays must already have their 32 bytes.
    size_t privateLength = 32, publicLength = 32;
    if (EVP_PKEY_get_raw_private_key(
            key.get(), reinterpret_cast<unsigned char*>(pair.privateKey.data()), &privateLength)
            != 1
        || EVP_PKEY_get_raw_public_key(
               key.get(), reinterpret_cast<unsigned char*>(pair.publicKey.data()), &publicLength)
            != 1)
        throw SystemError(u"cannot read the Ed25519 key"_s);
    return pair;
}

QByteArray sign(const QByteArray& data, const QByteArray& privateKey)
{
    PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(privateKey), size_t(privateKey.size())),
        &EVP_PKEY_free);
    MdContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, 0);
    size_t length = size_t(signature.size());
    // The null checks come first, so OpenSSL is not called with a missing key or context. No
    // digest is named because Ed25519 does its own hashing and takes the data in one call.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytesOf(data),
               size_t(data.size()))
            != 1)
        throw SystemError(u"cannot sign with this Ed25519 key"_s);
    signature.resize(qsizetype(length));
    return signature;
}

// Answers false for a key of the wrong length or one that OpenSSL rejects, and does not throw as
// sign does.
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    if (publicKey.size() != 32)
        return false;
    PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey), size_t(publicKey.size())),
        &EVP_PKEY_free);
    MdContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 0 for a mismatch and may return a negative number for other errors, so only
    // 1 counts as a match.
    return EVP_DigestVerify(
               context.get(), bytesOf(signature), size_t(signature.size()), bytesOf(data), size_t(data.size()))
        == 1;
}

void signFolder(const QString& folder, const QByteArray& privateKey)
{
    const QDir root(folder);
    // The scan ends before anything is written. The same `manifest` bytes are signed and stored;
    // encoding them a second time for the file would let the two drift apart.
    const QByteArray manifest = encodeManifest(scanFolder(folder));
    const QByteArray signature = sign(manifest, privateKey).toBase64();
    // The manifest is written first. If writing the signature then fails, the exception leaves the
    // new manifest without its matching signature, and the folder has to be signed again.
    for (const auto& [path, bytes] : { std::pair { manifestPath, manifest }, std::pair { signaturePath, signature } })
        if (const auto error = writeFileAtomically(root.filePath(path.toString()), bytes,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther))
            throw SystemError(*error);
}

} // namespace bl::CodeSignature
