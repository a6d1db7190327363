/*
 * Checks what stands between a downloaded archive and an installed application: file hash, folder
 * signature, version rules, and the listing and unpacking of the archive. Before each test a fresh
 * temporary directory gets a small application folder signed with a new key, and the tests then
 * damage, pack or replace it. The checks under test report by throwing, so errorOf turns a thrown
 * error into a value to compare, and a plain call passes by returning. Tables of rows hold the
 * edge cases, with both sides of the limits where a limit is tested.
 */
#include "support/temp_home.h"
#include "update_fixture.h"
#include "updater/code_signature.h"
#include "updater/disk_image.h"
#include "updater/signature_verifier.h"
#include "updater/update_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

// The macro specialises a Qt template, so it has to stand outside any namespace and take the
// qualified name.
Q_DECLARE_METATYPE(bl::VerificationError)

namespace {

// Truncating an existing file replaces its content but leaves its permissions, so the tamper row
// changes bytes and not the mode.
void writeText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Gives back the E that the call threw, or nullopt when it returned normally. An exception of
// another type is not caught here, so a test that expects the wrong type does not pass by
// accident.
template <class E, class F> std::optional<E> errorOf(F&& call)
{
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

class TestUpdateVerification : public QObject {
    Q_OBJECT

private slots:
    void init();

    void hashesInLowerCase();
    void hashCheckIgnoresLetterCase();

    void signedFolderPasses();
    void signatureRefusals_data();
    void signatureRefusals();
    void noKeyOfOurOwnIsNotSigned();

    void bundleVersion_data();
    void bundleVersion();

    void listingIsRead();
    void unsafeEntries_data();
    void unsafeEntries();
    void escapingArchiveIsRefusedBeforeUnpacking();
    void unpacksTheSingleTopLevelFolder();
    void unpackingIsLimited_data();
    void unpackingIsLimited();
    void extractionStopsOncePastTheLimit();

private:
    // An archive of one folder holding `files` files of `bytes` zeros each.
    QString zerosArchive(int files, qint64 bytes);

    // Owns the files of the current test; assigning a new directory deletes the former one with
    // its content.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The public half is also written into the Info.json of m_app.
    CodeSignature::KeyPair m_keys;
    // Path of the signed application folder inside m_dir.
    QString m_app;
};

// QTest calls this before each test function and each data row, so no row sees the damage done by
// another.
void TestUpdateVerification::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_keys = CodeSignature::generateKeyPair();
    m_app = test::writeAppFolder(m_dir->path(), u"brightledger"_s, u"1.4.0"_s, 140, m_keys.publicKey);
    // The link is made before signing so that the manifest covers it. Its target is relative and
    // therefore still fits after the folder is packed and unpacked elsewhere.
    QVERIFY(QFile::link(u"notes.txt"_s, QDir(m_app).filePath(u"share/brightledger/readme"_s)));
    CodeSignature::signFolder(m_app, m_keys.privateKey);
}

void TestUpdateVerification::hashesInLowerCase()
{
    // The digest of zero bytes is a well-known value, which pins both the algorithm and the
    // lower-case form.
    const QString empty = m_dir->filePath(u"empty"_s);
    writeText(empty, {});
    QCOMPARE(
        SignatureVerifier::sha256Hex(empty), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    // Larger than one 1 MiB piece, so the pieces are joined correctly.
    const QString big = m_dir->filePath(u"big"_s);
    // Three full pieces and a rest of 7 bytes: 3 * 1048576 + 7 = 3145735. A lost rest or a wrong
    // piece order would change the digest or its length of input.
    writeText(big, QByteArray(3 * 1024 * 1024 + 7, 'x'));
    QCOMPARE(SignatureVerifier::sha256Hex(big),
        QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(3 * 1024 * 1024 + 7, 'x'), QCryptographicHash::Sha256).toHex()));
    // A file that cannot be read is a SystemError, distinct from a hash that does not match.
    QVERIFY(errorOf<SystemError>([&] { SignatureVerifier::sha256Hex(m_dir->filePath(u"missing"_s)); }));
}

void TestUpdateVerification::hashCheckIgnoresLetterCase()
{
    const QString file = m_dir->filePath(u"f"_s);
    writeText(file, "abc");
    const QString lower = SignatureVerifier::sha256Hex(file);
    // The call passes by returning; a throw would fail the test.
    SignatureVerifier::verifyHash(file, lower.toUpper());
    const auto error = errorOf<VerificationError>([&] { SignatureVerifier::verifyHash(file, u"00"_s); });
    QVERIFY(error);
    // The error carries the expected hash as it was given and the computed one in lower case.
    QCOMPARE(*error, VerificationError::hashMismatch(u"00"_s, lower));
}

void TestUpdateVerification::signedFolderPasses() { SignatureVerifier::verifyCodeSignature(m_app, m_keys.publicKey); }

void TestUpdateVerification::signatureRefusals_data()
{
    // The change is a keyword that the test turns into one edit of the signed folder; the reason
    // is a part of the message that must come back.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    // The folder is signed again with a new key, so manifest and files agree and only the
    // comparison with this build's key can refuse it.
    QTest::newRow("other signer") << u"other key"_s << u"this build's key"_s;
    QTest::newRow("tampered file") << u"tamper"_s << u"bin/brightledger differs"_s;
    // The content stays the same, which shows that the manifest covers permissions as well.
    QTest::newRow("mode changed") << u"chmod"_s << u"share/brightledger/notes.txt differs"_s;
    QTest::newRow("file added") << u"add"_s << u"bin/extra is not in the signed manifest"_s;
    QTest::newRow("file removed") << u"remove"_s << u"share/brightledger/notes.txt is missing"_s;
    QTest::newRow("link retargeted") << u"relink"_s << u"share/brightledger/readme differs"_s;
    // One added space changes the signed bytes, so the signature no longer fits, with the same
    // reason as for another signer.
    QTest::newRow("manifest edited") << u"manifest"_s << u"this build's key"_s;
    QTest::newRow("no signature") << u"unsign"_s << u"no signature"_s;
}

void TestUpdateVerification::signatureRefusals()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    // A keyword without a branch below would leave the folder intact, and the test would then fail
    // for want of an error.
    const QDir app(m_app);
    if (change == u"other key")
        CodeSignature::signFolder(m_app, CodeSignature::generateKeyPair().privateKey);
    else if (change == u"tamper")
        writeText(app.filePath(u"bin/brightledger"_s), "#!/bin/sh\nrm -rf ~\n");
    else if (change == u"chmod")
        QFile::setPermissions(app.filePath(u"share/brightledger/notes.txt"_s),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    else if (change == u"add")
        writeText(app.filePath(u"bin/extra"_s), "x");
    else if (change == u"remove")
        QFile::remove(app.filePath(u"share/brightledger/notes.txt"_s));
    else if (change == u"relink") {
        // QFile::link does not replace an existing entry, so the old link goes first. Removing it
        // deletes the link itself and leaves notes.txt alone. The new target exists too, so only
        // the stored target differs.
        QFile::remove(app.filePath(u"share/brightledger/readme"_s));
        QFile::link(u"Info.json"_s, app.filePath(u"share/brightledger/readme"_s));
    } else if (change == u"manifest") {
        QFile manifest(app.filePath(CodeSignature::manifestPath.toString()));
        QVERIFY(manifest.open(QIODevice::Append));
        manifest.write(" ");
    } else if (change == u"unsign")
        QFile::remove(app.filePath(CodeSignature::signaturePath.toString()));

    const auto error
        = errorOf<VerificationError>([&] { SignatureVerifier::verifyCodeSignature(m_app, m_keys.publicKey); });
    QVERIFY(error);
    // All the rows share this kind, so the message is what tells them apart.
    QCOMPARE(error->kind(), VerificationError::Kind::wrongSigner);
    QVERIFY2(error->message().contains(reason), qPrintable(error->message()));
}

void TestUpdateVerification::noKeyOfOurOwnIsNotSigned()
{
    // The folder is properly signed, but without a key to compare with it is refused, not
    // accepted.
    QCOMPARE(errorOf<VerificationError>([&] { SignatureVerifier::verifyCodeSignature(m_app, {}); }),
        VerificationError::notSigned());
    // A folder that does not exist is reported as unreadable, not as unsigned.
    QCOMPARE(errorOf<VerificationError>(
                 [&] { SignatureVerifier::verifyCodeSignature(m_dir->filePath(u"none"_s), m_keys.publicKey); }),
        VerificationError::unreadableBundle());
}

void TestUpdateVerification::bundleVersion_data()
{
    // The version written into the folder's Info.json; an empty one makes the test delete that
    // file.
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("advertised");
    QTest::addColumn<QString>("running");
    QTest::addColumn<std::optional<VerificationError>>("error");

    using E = VerificationError;
    QTest::newRow("newer") << u"1.4.1"_s << u"1.4.1"_s << u"1.4.0"_s << std::optional<E>();
    // A prerelease ranks below its own release but above earlier ones: 1.4.0 < 1.4.1-beta < 1.4.1.
    QTest::newRow("prerelease of next") << u"1.4.1-beta"_s << u"1.4.1-beta"_s << u"1.4.0"_s << std::optional<E>();
    QTest::newRow("release after beta") << u"1.5.0"_s << u"1.5.0"_s << u"1.5.0-beta"_s << std::optional<E>();
    // 1.4.1 is newer than the running 1.3.0, so only the difference from the advertised 1.4.0 can
    // refuse it.
    QTest::newRow("not what was advertised")
        << u"1.4.1"_s << u"1.4.0"_s << u"1.3.0"_s
        << std::optional(E::wrongSigner(u"the disk image contains 1.4.1, not the 1.4.0 it advertised"_s));
    // The version has to be strictly newer; an equal one counts as a downgrade.
    QTest::newRow("same version") << u"1.4.0"_s << u"1.4.0"_s << u"1.4.0"_s
                                  << std::optional(E::downgrade(u"1.4.0"_s, u"1.4.0"_s));
    // The error takes the running version first and the bundle's second.
    QTest::newRow("older") << u"1.9.0"_s << u"1.9.0"_s << u"2.0.0"_s
                           << std::optional(E::downgrade(u"2.0.0"_s, u"1.9.0"_s));
    // Matching the advertised text is not enough: a word is no version and cannot be newer than
    // 1.0.0.
    QTest::newRow("a word") << u"latest"_s << u"latest"_s << u"1.0.0"_s
                            << std::optional(E::downgrade(u"1.0.0"_s, u"latest"_s));
    QTest::newRow("no Info.json") << QString() << u"1.0.0"_s << u"0.9.0"_s << std::optional(E::unreadableBundle());
}

void TestUpdateVerification::bundleVersion()
{
    QFETCH(QString, bundle);
    QFETCH(QString, advertised);
    QFETCH(QString, running);
    QFETCH(std::optional<VerificationError>, error);
    // The folder stays unsigned, since this check depends on the version alone and not on a
    // signature.
    const QString folder = test::writeAppFolder(m_dir->path(), u"v"_s, bundle, 1, m_keys.publicKey);
    if (bundle.isEmpty())
        QFile::remove(QDir(folder).filePath(u"share/brightledger/Info.json"_s));
    QCOMPARE(errorOf<VerificationError>([&] { SignatureVerifier::verifyBundleVersion(folder, advertised, running); }),
        error);
}

void TestUpdateVerification::listingIsRead()
{
    // The second name holds quotes, a newline and an arrow; the arrow is inside the quotes and
    // must not be read as a link target. In the last name, octal 303 251 are the two UTF-8 bytes
    // of é.
    const QByteArray listing = "drwxr-xr-x 0/0         0 2025-01-01 00:00 \"app/\"\n"
                               "-rw-r--r-- 0/0        12 2025-01-01 00:00 \"app/a \\\"b\\\"\\n -> c\"\n"
                               "lrwxrwxrwx 0/0         0 2025-01-01 00:00 \"app/l\" -> \"a b\"\n"
                               "hrw-r--r-- 0/0         0 2025-01-01 00:00 \"app/h\" link to \"app/x\"\n"
                               "-rw-r--r-- 0/0         1 2025-01-01 00:00 \"app/\\303\\251t\\303\\251\"\n";
    using Entry = DiskImage::ArchiveEntry;
    // Type, name, target and size. Only the symbolic and the hard link have a target, although
    // their lines mark it differently.
    const QList<Entry> expected { { u'd', u"app/"_s, {}, 0 }, { u'-', u"app/a \"b\"\n -> c"_s, {}, 12 },
        { u'l', u"app/l"_s, u"a b"_s, 0 }, { u'h', u"app/h"_s, u"app/x"_s, 0 }, { u'-', u"app/été"_s, {}, 1 } };
    QCOMPARE(DiskImage::parseListing(listing), expected);
    // A name without quotes, and below it a size that is no number, are errors; such lines are not
    // skipped.
    QVERIFY(errorOf<DiskImageError>([] { DiskImage::parseListing("-rw-r--r-- 0/0 1 2025-01-01 00:00 app/x\n"); }));
    QVERIFY(
        errorOf<DiskImageError>([] { DiskImage::parseListing("-rw-r--r-- 0/0 many 2025-01-01 00:00 \"app/x\"\n"); }));
}

void TestUpdateVerification::unsafeEntries_data()
{
    QTest::addColumn<QChar>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("safe");
    QTest::newRow("file") << QChar(u'-') << u"app/bin/x"_s << QString() << true;
    // Single dots do not change the depth, so this is the same as app/x.
    QTest::newRow("dot pieces") << QChar(u'-') << u"./app/./x"_s << QString() << true;
    QTest::newRow("absolute") << QChar(u'-') << u"/etc/passwd"_s << QString() << false;
    // One step down and two up ends one level above the top.
    QTest::newRow("climbing") << QChar(u'-') << u"app/../../x"_s << QString() << false;
    // A symbolic link counts from the folder it lies in: app/lib with ../share/a.so.1 gives
    // app/share/a.so.1, which is inside.
    QTest::newRow("link inside") << QChar(u'l') << u"app/lib/a.so"_s << u"../share/a.so.1"_s << true;
    // From app, one step up is the top itself, which still counts as inside.
    QTest::newRow("link to top") << QChar(u'l') << u"app/x"_s << u".."_s << true;
    // From app, two steps up leave the top by one level.
    QTest::newRow("link climbing out") << QChar(u'l') << u"app/x"_s << u"../../etc"_s << false;
    QTest::newRow("link absolute") << QChar(u'l') << u"app/x"_s << u"/etc/passwd"_s << false;
    QTest::newRow("hard link absolute") << QChar(u'h') << u"app/x"_s << u"/etc/shadow"_s << false;
    // A hard link's target counts from the top of the archive, so ../x is outside. On a symbolic
    // link at app/x the same text would lead to x, inside the top.
    QTest::newRow("hard link climbing") << QChar(u'h') << u"app/x"_s << u"../x"_s << false;
    // The name is harmless here and in the fifo row; the entry type alone refuses them.
    QTest::newRow("device") << QChar(u'c') << u"app/null"_s << QString() << false;
    QTest::newRow("fifo") << QChar(u'p') << u"app/pipe"_s << QString() << false;
}

void TestUpdateVerification::unsafeEntries()
{
    QFETCH(QChar, type);
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(bool, safe);
    // An empty QString() column is null and becomes nullopt, the form that parseListing gives to
    // entries without a target.
    const DiskImage::ArchiveEntry entry { type, name, target.isNull() ? std::nullopt : std::optional(target) };
    const auto error = errorOf<DiskImageError>([&] { DiskImage::checkEntries({ entry }); });
    QCOMPARE(!error, safe);
    if (error)
        QCOMPARE(*error, DiskImageError::unsafeEntry(name));
}

void TestUpdateVerification::escapingArchiveIsRefusedBeforeUnpacking()
{
    const QString outside = m_dir->filePath(u"outside"_s);
    // The target need not exist: tar stores the link with its absolute path, and that path is what
    // gets refused.
    QVERIFY(QFile::link(outside, QDir(m_app).filePath(u"escape"_s)));
    const QString archive = m_dir->filePath(u"a.tar.gz"_s);
    writeText(archive, test::archiveOf(m_app));
    const QString unpackInto = m_dir->filePath(u"unpack"_s);
    QDir().mkpath(unpackInto);
    const auto error = errorOf<DiskImageError>([&] { DiskImage::attachDiskImage(archive, unpackInto); });
    QCOMPARE(error, DiskImageError::unsafeEntry(u"brightledger/escape"_s));
    // Still empty, so the refusal came from the listing and not from a cleaned-up unpacking.
    QVERIFY(QDir(unpackInto).isEmpty());
}

void TestUpdateVerification::unpacksTheSingleTopLevelFolder()
{
    const QString archive = m_dir->filePath(u"a.tar.gz"_s);
    writeText(archive, test::archiveOf(m_app));
    const QString unpackInto = m_dir->filePath(u"unpack"_s);
    QDir().mkpath(unpackInto);
    const QString mount = DiskImage::attachDiskImage(archive, unpackInto);
    // Only the owner may enter the folder that holds the unpacked files.
    QCOMPARE(test::fileMode(mount), 0700);
    const QString app = DiskImage::findApplication(mount);
    QCOMPARE(QFileInfo(app).fileName(), u"brightledger"_s);
    // Modes and links come out as signed.
    SignatureVerifier::verifyCodeSignature(app, m_keys.publicKey);

    // With a second entry beside the folder there is no single candidate left, and findApplication
    // refuses to choose.
    writeText(QDir(mount).filePath(u"stray"_s), "x");
    QCOMPARE(errorOf<DiskImageError>([&] { DiskImage::findApplication(mount); }), DiskImageError::noApplication());
    // Removes the whole folder, the stray file included.
    DiskImage::detachDiskImage(mount);
    QVERIFY(!QFileInfo::exists(mount));

    // The same path now holds plain text, so tar itself fails and its exit code opens the error
    // text.
    writeText(archive, "not an archive");
    const auto error = errorOf<DiskImageError>([&] { DiskImage::attachDiskImage(archive, unpackInto); });
    QVERIFY(error);
    QCOMPARE(error->kind(), DiskImageError::Kind::attachFailed);
    QVERIFY2(error->text().startsWith(u"tar exited "_s), qPrintable(error->text()));
}

QString TestUpdateVerification::zerosArchive(int files, qint64 bytes)
{
    // This name becomes the top-level entry of the archive; the tests look for zeros/part-1 and
    // out/zeros after unpacking.
    const QString folder = m_dir->filePath(u"zeros"_s);
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        QFile file(QDir(folder).filePath(u"part-%1"_s.arg(i)));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) // sparse here, zeros in the archive
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    const QString archive = m_dir->filePath(u"zeros.tar.gz"_s);
    writeText(archive, test::archiveOf(folder));
    return archive;
}

void TestUpdateVerification::unpackingIsLimited_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<qint64>("fileBytes");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("maxEntries"); // the folder is an entry too
    QTest::addColumn<bool>("unpacks");
    // Two files of 40000 bytes make exactly 80000, and with the folder there are 3 entries: a
    // value equal to its limit still passes.
    QTest::newRow("bytes at the limit") << 2 << qint64(40'000) << qint64(80'000) << qint64(3) << true;
    QTest::newRow("a byte past it") << 2 << qint64(40'000) << qint64(79'999) << qint64(3) << false;
    // The bytes fit, but 3 entries against a limit of 2 do not.
    QTest::newRow("one entry past the limit") << 2 << qint64(40'000) << qint64(80'000) << qint64(2) << false;
    // Folder and file are 2 entries, within the limit of 3, so the 256 MiB against 1 MiB decide.
    QTest::newRow("small archive inflating far past it")
        << 1 << qint64(256) * 1024 * 1024 << qint64(1) * 1024 * 1024 << qint64(3) << false;
}

void TestUpdateVerification::unpackingIsLimited()
{
    QFETCH(int, files);
    QFETCH(qint64, fileBytes);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, maxEntries);
    QFETCH(bool, unpacks);
    const QString archive = zerosArchive(files, fileBytes);
    // Gzip shrinks zeros about a thousandfold, so even the 256 MiB row stays below 1 MiB: the size
    // of an archive does not tell what it unpacks to.
    QVERIFY(QFileInfo(archive).size() < 1024 * 1024);
    const QString unpackInto = m_dir->filePath(u"unpack"_s);
    QDir().mkpath(unpackInto);
    QString mount;
    // The path is assigned to an outer variable because errorOf hands back only the error.
    const auto error = errorOf<DiskImageError>([&] {
        mount = DiskImage::attachDiskImage(archive, unpackInto, { maxBytes, maxEntries });
    });
    if (unpacks) {
        QCOMPARE(error, std::nullopt);
        // The one row that unpacks has two files, so part-1 exists.
        QCOMPARE(QFileInfo(QDir(mount).filePath(u"zeros/part-1"_s)).size(), fileBytes);
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->kind(), DiskImageError::Kind::tooLarge);
    QVERIFY(QDir(unpackInto).isEmpty()); // refused while listing: nothing was written
}

void TestUpdateVerification::extractionStopsOncePastTheLimit()
{
    // Unpacked without a look first, as if the archive changed after it was listed: tar is stopped
    // a few members in, long before the last.
    const int files = 64;
    const QString archive = zerosArchive(files, 1024 * 1024);
    const QString out = m_dir->filePath(u"out"_s);
    QDir().mkpath(out);
    // 64 files and their folder are 65 entries, below the limit of 100, so only the 2 MiB limit
    // can stop tar, against 64 MiB in the archive.
    const auto error = errorOf<DiskImageError>([&] {
        DiskImage::extractArchive(archive, out, { 2 * 1024 * 1024, 100 });
    });
    QVERIFY(error);
    QCOMPARE(error->kind(), DiskImageError::Kind::tooLarge);
    const qsizetype written = QDir(out + u"/zeros"_s).entryList(QDir::Files).size();
    // How far tar gets before it is stopped depends on timing, so the test asks only for fewer
    // than 32 of the 64 files.
    QVERIFY2(written < files / 2, qPrintable(u"%1 of %2 members written"_s.arg(written).arg(files)));
}

// A core application is enough, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestUpdateVerification)
#include "tst_update_verification.moc"
