/*
 * Drives an update from the helper's command line and folder swap up to a whole run against a
 * local server. The swap tests build two small folders of different versions and read the version
 * back to see which one ended up where. The whole run signs and publishes a release, lets the
 * controller check, download and install it in that order, then waits for a file that the
 * relaunched program writes. The last test puts shell scripts through the installer and checks how
 * exit code and error output turn into an InstallError and a sentence for the user.
 */
#include "base/clock.h"
#include "devserver/dev_server.h"
#include "support/coro.h"
#include "support/temp_home.h"
#include "update_fixture.h"
#include "updater/code_signature.h"
#include "updater/helper/update_helper.h"
#include "updater/signature_verifier.h"
#include "updater/update_controller.h"
#include "updater/update_errors.h"
#include "updater/update_installer.h"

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

// A file that cannot be opened and a missing key both give an empty string, so a comparison with a
// real version fails instead of aborting the run.
QString versionIn(const QString& folder)
{
    QFile file(QDir(folder).filePath(u"share/brightledger/Info.json"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(u"CFBundleShortVersionString"_s).toString();
}

// Hidden entries are listed too, so a leftover under a dot name would break the comparisons that
// expect a single folder.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestUpdateHelper : public QObject {
    Q_OBJECT

private slots:
    void parsesItsCommandLine_data();
    void parsesItsCommandLine();
    void swapReplacesTheFolder();
    void failedSwapPutsTheOldFolderBack_data();
    void failedSwapPutsTheOldFolderBack();
    void handOverToTheHelperReplacesAndRelaunches();
    void toolOutcomes_data();
    void toolOutcomes();
};

void TestUpdateHelper::parsesItsCommandLine_data()
{
    // Names and types of the columns have to match the QFETCH lines of the test; a mismatch shows
    // up only at run time.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("relaunch");
    QTest::newRow("as the application passes it") << QStringList { u"--wait-pid"_s, u"42"_s, u"--staged"_s, u"/s/app"_s,
        u"--destination"_s, u"/opt/app"_s, u"--relaunch"_s }
                                                  << true << true;
    QTest::newRow("without relaunch") << QStringList { u"--wait-pid"_s, u"42"_s, u"--staged"_s, u"/s"_s,
        u"--destination"_s, u"/d"_s } << true
                                      << false;
    // In the refused rows the relaunch column is a filler, since the test looks at it only after a
    // successful parse.
    QTest::newRow("pid not a number") << QStringList { u"--wait-pid"_s, u"x"_s, u"--staged"_s, u"/s"_s,
        u"--destination"_s, u"/d"_s } << false
                                      << false;
    QTest::newRow("no destination") << QStringList { u"--wait-pid"_s, u"42"_s, u"--staged"_s, u"/s"_s } << false
                                    << false;
    // The three options with values are present and well formed here, so the unknown one alone
    // makes the parse fail.
    QTest::newRow("unknown flag") << QStringList { u"--wait-pid"_s, u"42"_s, u"--staged"_s, u"/s"_s, u"--destination"_s,
        u"/d"_s, u"--shell"_s, u"x"_s }
                                  << false << false;
}

void TestUpdateHelper::parsesItsCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(bool, relaunch);
    const auto parsed = UpdateHelper::parseArguments(arguments);
    QCOMPARE(parsed.has_value(), valid);
    // A refused row has no value to look into. The accepted rows both pass 42 as the pid, hence
    // the fixed number.
    if (parsed) {
        QCOMPARE(parsed->waitPid, 42);
        QCOMPARE(parsed->relaunch, relaunch);
    }
}

void TestUpdateHelper::swapReplacesTheFolder()
{
    QTemporaryDir dir;
    // The swap is tested without signatures, so both folders carry an empty public key.
    const QString installed = test::writeAppFolder(dir.filePath(u"apps"_s), u"brightledger"_s, u"1.0.0"_s, 1, {});
    const QString staged = test::writeAppFolder(dir.filePath(u"staged"_s), u"brightledger"_s, u"1.1.0"_s, 2, {});
    // nullopt means success; a failed swap returns a text instead.
    QCOMPARE(UpdateHelper::swapInstall(staged, installed), std::nullopt);
    QCOMPARE(versionIn(installed), u"1.1.0"_s);
    // One entry left means that no set-aside copy of the old folder stays beside the new one.
    QCOMPARE(entriesOf(dir.filePath(u"apps"_s)), QStringList { u"brightledger"_s });
}

void TestUpdateHelper::failedSwapPutsTheOldFolderBack_data()
{
    QTest::addColumn<int>("failingRename"); // 1: moving the old folder aside, 2: moving the new one in
    QTest::newRow("aside fails") << 1;
    QTest::newRow("rename in fails") << 2;
}

void TestUpdateHelper::failedSwapPutsTheOldFolderBack()
{
    QFETCH(int, failingRename);
    QTemporaryDir dir;
    const QString installed = test::writeAppFolder(dir.filePath(u"apps"_s), u"brightledger"_s, u"1.0.0"_s, 1, {});
    const QString staged = test::writeAppFolder(dir.filePath(u"staged"_s), u"brightledger"_s, u"1.1.0"_s, 2, {});
    int calls = 0;
    // Refuses just the chosen call and really renames on the others. With failingRename 2, call 1
    // moves the old folder aside, call 2 fails, and a further call can still move the old folder
    // back.
    const auto rename = [&](const QString& from, const QString& to) {
        if (++calls == failingRename)
            return false;
        return QFile::rename(from, to);
    };
    const std::optional<QString> failure = UpdateHelper::swapInstall(staged, installed, rename);
    QVERIFY(failure);
    // Whichever rename failed, the old version is back under its own name with nothing beside it,
    // and the staged folder is still whole.
    QCOMPARE(versionIn(installed), u"1.0.0"_s);
    QCOMPARE(entriesOf(dir.filePath(u"apps"_s)), QStringList { u"brightledger"_s });
    QCOMPARE(versionIn(staged), u"1.1.0"_s);
}

void TestUpdateHelper::handOverToTheHelperReplacesAndRelaunches()
{
    test::TempHome home;
    QTemporaryDir work;
    dev::DevServer server;
    QVERIFY(server.listen());
    QNetworkAccessManager session;
    ManualClock clock;
    // One pair serves both sides: the private half signs the release, the public half goes into
    // both folders and the controller.
    const CodeSignature::KeyPair keys = CodeSignature::generateKeyPair();

    // The running build: a throwaway install with the real helper inside.
    const QString installed
        = test::writeAppFolder(work.filePath(u"apps"_s), u"brightledger"_s, u"1.0.0"_s, 10, keys.publicKey);
    // QFile::copy takes the permissions along, so the copy stays executable.
    QVERIFY(QFile::copy(QStringLiteral(BL_UPDATE_HELPER), installed + u"/bin/brightledger-update-helper"_s));

    // The release, built under another folder name than the installed one.
    const QString release
        = test::writeAppFolder(work.filePath(u"release"_s), u"brightledger-1.1.0"_s, u"1.1.0"_s, 11, keys.publicKey);
    // Signing comes after the folder is complete and before it is archived: a file added later
    // would be missing from the manifest, and the archive has to carry the signature.
    CodeSignature::signFolder(release, keys.privateKey);
    // Fields not set below keep the values of the server's default release.
    dev::Release published = server.backend().defaultRelease();
    published.version = u"1.1.0"_s;
    published.build = 11;
    published.platform = runningPlatform();
    published.minimumSystemVersion = u"2.0"_s;
    published.filename = u"Brightledger-1.1.0.tar.gz"_s;
    published.artifact = test::archiveOf(release);
    server.backend().setRelease(published);

    // The application's process is a stand-in the helper waits for.
    QProcess application;
    // 600 seconds is far more than the 20 the test waits further down, so a stopped process there
    // was killed and did not just run out.
    application.start(u"/usr/bin/sleep"_s, { u"600"_s });
    QVERIFY(application.waitForStarted());
    // The process id exists only once the process has started, which is why the wait comes first.
    RunningApplication running { installed, application.processId(), [&application] { application.kill(); } };

    // Declared after the server, session, clock and process it is given, so it is destroyed before
    // them. Build 10 of 1.0.0 runs here, against build 11 of 1.1.0 on the server.
    UpdateController controller(UpdateFeed(server.baseUrl(), server.baseUrl(), &session), u"1.0.0"_s, 10,
        home.file(u"cache/Updates"_s), clock, &session, running);
    controller.setPublicKey(keys.publicKey);
    test::run(controller.checkForUpdate(true));
    test::run(controller.downloadUpdate());
    QVERIFY(controller.state().is<UpdateState::ReadyToInstall>());
    test::run(controller.installUpdate());
    QVERIFY(controller.state().is<UpdateState::Installing>());

    // The relaunch happens in another process, so the test has to poll. The event loop runs
    // meanwhile, which also lets QProcess notice that its child has ended.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(installed + u"/launched"_s), 20000);
    QCOMPARE(application.state(), QProcess::NotRunning);
    QCOMPARE(versionIn(installed), u"1.1.0"_s);
    // The launched file is not in the signed manifest and would make the verification below fail.
    QVERIFY(QFile::remove(installed + u"/launched"_s));
    SignatureVerifier::verifyCodeSignature(installed, keys.publicKey); // the signed release, file for file
    // The release was packed as brightledger-1.1.0, yet the installed folder keeps its own name.
    QCOMPARE(entriesOf(work.filePath(u"apps"_s)), QStringList { u"brightledger"_s });
}

void TestUpdateHelper::toolOutcomes_data()
{
    QTest::addColumn<QString>("script");
    // nullopt stands for a run that must not throw; otherwise this is the text the error has to
    // carry.
    QTest::addColumn<std::optional<QString>>("copyFailed");
    QTest::addColumn<QString>("sentence");
    const QString failed = u"The update could not be completed: "_s;
    // The exit code decides, so output on stderr alone is no failure.
    QTest::newRow("warning but success") << u"echo warning >&2; exit 0"_s << std::optional<QString>() << QString();
    QTest::newRow("failure, silent") << u"exit 1"_s << std::optional(u""_s)
                                     << failed + u"copyFailed: /bin/sh exited 1"_s;
    // The error keeps the newline that echo adds, while the sentence for the user is trimmed.
    QTest::newRow("failure with a message")
        << u"echo 'no space left' >&2; exit 1"_s << std::optional(u"no space left\n"_s) << failed + u"no space left"_s;
    // Octal 377 is the byte 0xFF, which cannot occur in UTF-8, so the error text names the tool
    // and its exit code instead.
    QTest::newRow("failure, not UTF-8") << u"printf '\\377' >&2; exit 3"_s << std::optional(u"/bin/sh exited 3"_s)
                                        << failed + u"/bin/sh exited 3"_s;
}

void TestUpdateHelper::toolOutcomes()
{
    QFETCH(QString, script);
    QFETCH(std::optional<QString>, copyFailed);
    QFETCH(QString, sentence);
    try {
        UpdateInstaller::runTool(u"/bin/sh"_s, { u"-c"_s, script });
        // Reached only when the tool did not throw, so a script that should have failed is caught
        // here.
        QVERIFY(!copyFailed);
    } catch (const InstallError& error) {
        // The placeholder text makes an error in the row that expects none show up as a mismatch.
        QCOMPARE(InstallError::copyFailed(copyFailed.value_or(u"<none>"_s)), error);
        QCOMPARE(UpdateController::updateErrorMessage(error), sentence);
    }
}

// The tests need an event loop for network and processes but no display.
QTEST_GUILESS_MAIN(TestUpdateHelper)
#include "tst_update_helper.moc"
