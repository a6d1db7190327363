/*
 * Turns an installed tree into a signed archive plus the JSON feed entry describing it, and
 * creates and reads the signing key. Packaging checks the tree, the key pair and the base URL
 * before it creates any output, then signs and packs a temporary copy. The finished archive is
 * unpacked and verified before its size and hash go into the manifest. The feed entry is written
 * last, so an archive that fails its check never gets one.
 */
#include "package/release_package.h"

#include "base/files.h"
#include "base/json.h"
#include "updater/code_signature.h"
#include "updater/disk_image.h"
#include "updater/helper/app_info.h"
#include "updater/signature_verifier.h"
#include "updater/update_feed.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl::ReleasePackage {

namespace {

    constexpr auto published
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

    // Blocks until the tool exits. Arguments go to it as a list without a shell, so paths with
    // spaces need no quoting.
    void run(const QString& tool, const QStringList& arguments)
    {
        QProcess process;
        process.start(tool, arguments);
        if (!process.waitForStarted())
            throw PackageError(u"%1 did not start: %2"_s.arg(tool, process.errorString()));
        // -1 lifts the default limit of 30 seconds, which packing a large tree could exceed.
        process.waitForFinished(-1);
        // The exit code means something only after a normal exit, so a crash is tested for
        // separately.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw PackageError(u"%1 failed: %2"_s.arg(tool, QString::fromLocal8Bit(process.readAllStandardError())));
    }

    // What it returns has a version fit for file names, a positive build number and a 32-byte
    // public key; package() relies on this without checking again.
    AppInfo readInstallTree(const QString& tree)
    {
        const QFileInfo executable(QDir(tree).filePath(executablePath.toString()));
        if (!executable.isFile() || !executable.isExecutable())
            throw PackageError(u"%1 is not an install tree: %2 is missing"_s.arg(tree, executablePath));
        const std::optional<QJsonObject> info = readInfoJson(tree);
        if (!info)
            throw PackageError(u"%1 has no readable %2"_s.arg(tree, infoJsonPath));
        const AppInfo app = AppInfo::fromJson(*info);
        if (!isSafeVersionText(app.version))
            throw PackageError(u"the version \"%1\" of Info.json cannot name a release"_s.arg(app.version));
        if (app.build <= 0)
            throw PackageError(u"Info.json carries no build number"_s);
        if (app.publicKey.size() != 32)
            throw PackageError(u"Info.json carries no update key: configure the build with -DBL_UPDATE_PUBLIC_KEY"_s);
        return app;
    }

    // The archive goes through the updater's own steps, so a release it would refuse is never published.
    void checkAsTheUpdaterWill(const QString& archive, const QByteArray& publicKey)
    {
        QTemporaryDir scratch;
        QString unpacked;
        try {
            // If this throws, unpacked stays empty, which tells the handler that there is nothing
            // to detach.
            unpacked = DiskImage::attachDiskImage(archive, scratch.path());
            SignatureVerifier::verifyCodeSignature(DiskImage::findApplication(unpacked), publicKey);
        } catch (const std::exception& error) {
            if (!unpacked.isEmpty())
                DiskImage::detachDiskImage(unpacked);
            throw PackageError(u"the updater would refuse the archive: "_s + QString::fromLocal8Bit(error.what()));
        }
        DiskImage::detachDiskImage(unpacked);
    }

} // namespace

QByteArray readPrivateKey(const QString& file)
{
    const std::optional<QByteArray> text = readRegularFile(file, 4096);
    if (!text)
        throw PackageError(u"cannot read the private key %1"_s.arg(file));
    // Trimming drops the newline generateKey appends. Without the abort flag Qt would skip invalid
    // characters, and a damaged file could decode to different bytes. 32 bytes are 44 base64
    // characters.
    const auto decoded = QByteArray::fromBase64Encoding(text->trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        throw PackageError(u"%1 does not hold a base64 Ed25519 private key"_s.arg(file));
    return decoded.decoded;
}

QString generateKey(const QString& file)
{
    const CodeSignature::KeyPair keys = CodeSignature::generateKeyPair();
    // O_EXCL makes the existence test and the creation one step, and the mode applies from the
    // start, so the key is never briefly readable by others.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PackageError(u"cannot create %1 (an existing key is never replaced)"_s.arg(file));
    const QByteArray text = keys.privateKey.toBase64() + '\n';
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    // close runs first in the condition, so the descriptor is released even after a short write.
    // The partial file is removed because O_EXCL would otherwise block a retry.
    if (::close(fd) != 0 || !written) {
        QFile::remove(file);
        throw PackageError(u"cannot write %1"_s.arg(file));
    }
    return QString::fromLatin1(keys.publicKey.toBase64());
}

Release package(const Options& options)
{
    const QString tree = QDir(options.installTree).absolutePath();
    const AppInfo app = readInstallTree(tree);
    const QByteArray privateKey = readPrivateKey(options.privateKeyFile);
    const QByteArray probe = "brightledger release key check";
    // A trial signature shows whether both halves belong together, before any copying starts.
    if (!CodeSignature::verify(probe, CodeSignature::sign(probe, privateKey), app.publicKey))
        throw PackageError(u"the private key does not belong to the BLUpdatePublicKey of Info.json"_s);
    if (!options.baseURL.isValid() || options.baseURL.isRelative())
        throw PackageError(u"the base URL must be an absolute URL"_s);

    LatestManifest m;
    m.version = app.version;
    m.build = app.build;
    // Version 1.4.0 gives the tag v1.4.0.
    m.tag = options.tag.isEmpty() ? u"v"_s + app.version : options.tag;
    m.publishedAt
        = options.publishedAt.isEmpty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODate) : options.publishedAt;
    m.platform = options.platform.isEmpty() ? runningPlatform() : options.platform;
    const SystemVersion system = runningSystemVersion();
    m.minimumSystemVersion = options.minimumSystemVersion.isEmpty()
        ? u"%1.%2.%3"_s.arg(system.major).arg(system.minor).arg(system.patch)
        : options.minimumSystemVersion;
    m.filename = u"Brightledger-%1-%2.tar.gz"_s.arg(m.version, m.platform);
    // The version was checked with the install tree, so the platform, which may be the caller's
    // free text, is what gets blamed.
    if (!isPlainFileName(m.filename))
        throw PackageError(u"the platform \"%1\" cannot name a file"_s.arg(m.platform));
    m.url = UpdateFeed::appending(options.baseURL, m.filename);
    m.notes = options.notes;
    m.mandatory = options.mandatory;

    // Signed as a copy: the install tree stays as it was installed.
    QTemporaryDir staging;
    const QString folder = staging.filePath(u"brightledger"_s);
    // The target must not exist yet, or cp would nest the tree inside it. -a keeps modes and
    // symbolic links.
    run(u"/usr/bin/cp"_s, { u"-a"_s, u"--"_s, tree, folder });
    try {
        CodeSignature::signFolder(folder, privateKey);
    } catch (const std::exception& error) {
        throw PackageError(u"cannot sign the copy: "_s + QString::fromLocal8Bit(error.what()));
    }

    if (!QDir().mkpath(options.output))
        throw PackageError(u"cannot create %1"_s.arg(options.output));
    const QString archive = QDir(options.output).absoluteFilePath(m.filename);
    // If tar then fails to start, no earlier archive of this name remains to be mistaken for the
    // new one.
    QFile::remove(archive);
    // Sorted names and owner 0 keep the directory order and the local user out of the archive.
    // Entries start at brightledger/, not at the temporary path.
    run(u"/usr/bin/tar"_s,
        { u"--create"_s, u"--gzip"_s, u"--file"_s, archive, u"--sort=name"_s, u"--owner=0"_s, u"--group=0"_s,
            u"--numeric-owner"_s, u"--directory"_s, staging.path(), u"brightledger"_s });
    QFile::setPermissions(archive, published);
    checkAsTheUpdaterWill(archive, app.publicKey);

    // Size and hash describe the final bytes, so nothing may alter the archive after this.
    m.size = QFileInfo(archive).size();
    m.sha256 = SignatureVerifier::sha256Hex(archive);
    const QJsonObject entry = m.toJson();
    try {
        // The mismatch error passes the handler below, which catches only DecodingError.
        if (LatestManifest::fromJson(JsonReader(entry)) != m)
            throw PackageError(u"the feed entry does not read back as written"_s);
    } catch (const DecodingError& error) {
        throw PackageError(u"the feed entry would not be read: "_s + QString::fromLocal8Bit(error.what()));
    }
    const QString feedEntry = QDir(options.output).absoluteFilePath(u"latest.json"_s);
    // A returned value is the failure message; an empty one means the entry was written.
    if (const auto failure = writeFileAtomically(feedEntry, toJsonBytes(entry, QJsonDocument::Indented), published))
        throw PackageError(*failure);
    return { archive, feedEntry, m };
}

} // namespace bl::ReleasePackage
