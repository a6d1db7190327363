/*
 * Runs the packaging script as a child process and passes what it produces on to the real updater.
 * The long test follows one release from key generation through packaging, feed and download to
 * the installed folder, so the script and the updater have to agree on file names, hashes and
 * signatures. The table test breaks one input at a time and expects the script to refuse. Both
 * read the script's exit code and its two output streams through the same small helper.
 */
#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "devserver/dev_server.h"
#include "support/coro.h"
#include "support/temp_home.h"
#include "update_fixture.h"
#include "updater/code_signature.h"
#include "updater/helper/app_info.h"
#include "updater/signature_verifier.h"
#include "updater/update_controller.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// An exit code of -1 stands for a run that did not end normally, so it can be told from a refusal,
// which has a code above 0.
struct Outcome {
    int exitCode = -1;
    QString output;
    QString errors;
};

// scripts/package as a release manager runs it, with the tool this build made.
Outcome package(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the test's environment, with this one variable added to point the script
    // at the tool from the current build.
    environment.insert(u"BL_PACKAGE_TOOL"_s, QStringLiteral(BL_PACKAGE_TOOL));
    process.setProcessEnvironment(environment);
    process.start(
        u"/bin/bash"_s, QStringList { qEnvironmentVariable("BL_SOURCE_DIR") + u"/scripts/package"_s } + arguments);
    process.waitForFinished(120000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
}

// Hidden entries are listed too, so leftovers with a leading dot would show up in the comparisons.
// A folder that does not exist gives an empty list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives an empty string when the file cannot be read, so a broken install shows up as a failed
// comparison with the expected version.
QString versionIn(const QString& folder)
{
    const std::optional<QJsonObject> info = readInfoJson(folder);
    return info ? info->value(u"CFBundleShortVersionString"_s).toString() : QString();
}

} // namespace

class TestReleasePackage : public QObject {
    Q_OBJECT

private slots:
    void packagedReleaseIsVerifiedAndInstalledByTheUpdater();
    void refusals_data();
    void refusals();
};

// Each stage uses the files of the one before: the key signs the tree, the archive goes to the
// server, and the controller installs it over version 1.0.0.
void TestReleasePackage::packagedReleaseIsVerifiedAndInstalledByTheUpdater()
{
    test::TempHome home;
    QTemporaryDir work;
    dev::DevServer server;
    QVERIFY(server.listen());
    QNetworkAccessManager session;
    ManualClock clock;

    const QString keyFile = work.filePath(u"release.key"_s);
    const Outcome generated = package({ u"--generate-key"_s, keyFile });
    QVERIFY2(generated.exitCode == 0, qPrintable(generated.errors));
    QCOMPARE(test::fileMode(keyFile), 0600);
    // The script prints the public key as base64 on its standard output. The line end is trimmed
    // off, and the decoded key must have the 32 bytes of an Ed25519 public key.
    const QByteArray publicKey = QByteArray::fromBase64(generated.output.trimmed().toLatin1());
    QCOMPARE(publicKey.size(), 32);

    // The running build, with the real helper, and the next build's install tree.
    const QString installed
        = test::writeAppFolder(work.filePath(u"apps"_s), u"brightledger"_s, u"1.0.0"_s, 10, publicKey);
    QVERIFY(QFile::copy(QStringLiteral(BL_UPDATE_HELPER), installed + u"/bin/brightledger-update-helper"_s));
    const QString tree = test::writeAppFolder(work.filePath(u"install"_s), u"prefix"_s, u"1.1.0"_s, 11, publicKey);
    // The link's target is relative, so it still resolves after the tree is packed and unpacked
    // elsewhere. The last check of this test follows it in the installed folder.
    QVERIFY(QFile::link(u"notes.txt"_s, tree + u"/share/brightledger/readme"_s));
    const QStringList treeBefore = entriesOf(tree + u"/share/brightledger"_s);

    const QString out = work.filePath(u"out"_s);
    const Outcome packaged = package({ u"--install-tree"_s, tree, u"--private-key"_s, keyFile, u"--output"_s, out,
        u"--base-url"_s, server.url(u"downloads/"_s).toString() });
    QVERIFY2(packaged.exitCode == 0, qPrintable(packaged.errors));
    QCOMPARE(entriesOf(tree + u"/share/brightledger"_s), treeBefore); // signed as a copy

    // The feed entry, read as the updater reads it.
    QFile entryFile(out + u"/latest.json"_s);
    QVERIFY(entryFile.open(QIODevice::ReadOnly));
    const QByteArray entry = entryFile.readAll();
    const LatestManifest manifest = LatestManifest::fromJson(JsonReader(QJsonDocument::fromJson(entry).object()));
    const QString filename = u"Brightledger-1.1.0-"_s + runningPlatform() + u".tar.gz"_s;
    // Exactly these two files may be in the output folder; a signed copy or scratch file left
    // behind would fail here.
    QCOMPARE(entriesOf(out), (QStringList { filename, u"latest.json"_s }));
    QCOMPARE(manifest.version, u"1.1.0"_s);
    QCOMPARE(manifest.build, 11);
    QCOMPARE(manifest.tag, u"v1.1.0"_s);
    QCOMPARE(manifest.platform, runningPlatform());
    QCOMPARE(manifest.filename, filename);
    QCOMPARE(manifest.url, server.url(u"downloads/"_s + filename));
    QCOMPARE(manifest.size, QFileInfo(out + u'/' + filename).size());
    QCOMPARE(manifest.sha256, SignatureVerifier::sha256Hex(out + u'/' + filename));
    QVERIFY(manifest.isCompatible(
        runningSystemVersion().major, runningSystemVersion().minor, runningSystemVersion().patch));

    // Published: the feed answers with the tool's own entry, the download with its archive.
    dev::Release release = server.backend().defaultRelease();
    release.filename = filename;
    release.artifact = readFile(out + u'/' + filename).value_or(QByteArray());
    server.backend().setRelease(release);
    // The feed answers with the script's own bytes, so the remaining default fields of the release
    // above do not reach the updater through it.
    server.script(u"GET"_s, u"v1/updates/latest"_s, dev::ScriptedAnswer::reply(200, entry).sticky());

    QProcess application; // stands in for the running build, which the helper waits for
    application.start(u"/usr/bin/sleep"_s, { u"600"_s });
    QVERIFY(application.waitForStarted());
    // The helper waits for this process id to go away, and the callback kills the process, which
    // lets the installation go on.
    RunningApplication running { installed, application.processId(), [&application] { application.kill(); } };
    UpdateController controller(UpdateFeed(server.baseUrl(), server.baseUrl(), &session), u"1.0.0"_s, 10,
        home.file(u"cache/Updates"_s), clock, &session, running);
    controller.setPublicKey(publicKey);
    test::run(controller.checkForUpdate(true));
    QCOMPARE(controller.state(), UpdateState::available(manifest));
    test::run(controller.downloadUpdate());
    QVERIFY(controller.state().is<UpdateState::ReadyToInstall>());
    test::run(controller.installUpdate());
    QCOMPARE(controller.state(), UpdateState::installing(manifest));

    // The controller reports installing while the helper, a separate process, is still at work.
    // The test therefore polls for the file that marks the new version's start, for up to 20
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(installed + u"/launched"_s), 20000);
    QCOMPARE(versionIn(installed), u"1.1.0"_s);
    // This file was not part of the signed tree, so it is removed before the signature of the
    // folder is verified.
    QVERIFY(QFile::remove(installed + u"/launched"_s));
    SignatureVerifier::verifyCodeSignature(installed, publicKey);
    QCOMPARE(QFile::symLinkTarget(installed + u"/share/brightledger/readme"_s),
        installed + u"/share/brightledger/notes.txt"_s);
}

// The first column picks the one thing to break, and the second is a piece of the error text
// expected for it. The names must match those compared in the test below, or nothing would be
// broken and the script would succeed.
void TestReleasePackage::refusals_data()
{
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<QString>("complaint");
    QTest::newRow("key of another pair") << u"other key"_s << u"does not belong to the BLUpdatePublicKey"_s;
    QTest::newRow("no key in Info.json") << u"unkeyed tree"_s << u"carries no update key"_s;
    QTest::newRow("no executable") << u"no executable"_s << u"is not an install tree"_s;
    QTest::newRow("key file not a key") << u"garbled key"_s << u"does not hold a base64 Ed25519 private key"_s;
    QTest::newRow("key inside the repository") << u"key in repository"_s << u"outside the repository"_s;
    QTest::newRow("new key over an old one") << u"generate over"_s << u"an existing key is never replaced"_s;
}

// Starts from a valid key and tree and breaks a single thing, so the complaint can be traced to
// that one change.
void TestReleasePackage::refusals()
{
    QFETCH(QString, spoil);
    QFETCH(QString, complaint);
    QTemporaryDir work;
    QString keyFile = work.filePath(u"release.key"_s);
    const Outcome generated = package({ u"--generate-key"_s, keyFile });
    QCOMPARE(generated.exitCode, 0);
    const QByteArray keyBytes = readFile(keyFile).value_or(QByteArray());
    QByteArray publicKey = QByteArray::fromBase64(generated.output.trimmed().toLatin1());
    // The tree then carries the public key of one pair while the script is handed the private key
    // of another. This and the next step must come before the tree is written, since the key is
    // stored in it.
    if (spoil == u"other key"_s)
        publicKey = CodeSignature::generateKeyPair().publicKey;
    if (spoil == u"unkeyed tree"_s)
        publicKey.clear();
    const QString tree = test::writeAppFolder(work.path(), u"prefix"_s, u"1.1.0"_s, 11, publicKey);
    if (spoil == u"no executable"_s)
        QVERIFY(QFile::remove(tree + u"/bin/brightledger"_s));
    if (spoil == u"garbled key"_s)
        QCOMPARE(writeFileAtomically(keyFile, "not a key\n"), std::nullopt);
    // Only the path changes; the test writes no file there. The script has to object to the place
    // itself, not to a missing key.
    if (spoil == u"key in repository"_s)
        keyFile = qEnvironmentVariable("BL_SOURCE_DIR") + u"/build/release.key"_s;

    const QString out = work.filePath(u"out"_s);
    const Outcome outcome = spoil == u"generate over"_s
        ? package({ u"--generate-key"_s, keyFile })
        : package({ u"--install-tree"_s, tree, u"--private-key"_s, keyFile, u"--output"_s, out, u"--base-url"_s,
            u"https://assets.example/desktop/"_s });
    // A plain test for non-zero would also accept the -1 of a crashed run.
    QVERIFY(outcome.exitCode > 0);
    QVERIFY2(outcome.errors.contains(complaint), qPrintable(outcome.errors));
    // A refusal must leave no archive or feed entry behind that could be published by mistake.
    QVERIFY(entriesOf(out).isEmpty());
    // Compares with the bytes read before the second run, since an error message alone would not
    // show that the old key survived.
    if (spoil == u"generate over"_s)
        QCOMPARE(readFile(keyFile).value_or(QByteArray()), keyBytes);
}

// No window or font is needed here, so the macro without a GUI application is enough and the test
// runs without a display.
QTEST_GUILESS_MAIN(TestReleasePackage)
#include "tst_release_package.moc"
