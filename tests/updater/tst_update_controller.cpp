/*
 * Runs an UpdateController against a scripted local server and a fake clock, from the first check
 * through download and verification to the staged install. Each test builds its own harness, which
 * publishes a release and records the states, the offers and the calls that would end the
 * application. Operations are awaited with test::run, or started with spawn when something must
 * happen while they are suspended. An install needs a verified download, so tests of that step
 * first go through makeReady or a full check and download.
 */
#include "base/task.h"
#include "controller_harness.h"
#include "support/coro.h"
#include "update_fixture.h"
#include "updater/code_signature.h"
#include "updater/signature_verifier.h"
#include "updater/update_controller.h"
#include "updater/update_errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using bl::dev::ScriptedAnswer;
using bl::test::entriesOf;
using bl::test::malformedSentence;
using bl::test::unreachableSentence;
using Harness = bl::test::ControllerHarness;

namespace {

// These are compared with the failed state as whole strings, so a change of wording in the updater
// has to be made here too.
const QString unsignedSentence = u"That download is not a signed Bright Ledger build. It has not been installed."_s;
const QString helperSentence
    = u"This copy of Bright Ledger is incomplete and cannot update itself. Download the new version from the website."_s;
const QString diskImageSentence = u"The downloaded disk image could not be opened."_s;

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot ending in _data first,
// to fill the table for the test of the same name. The two names must stay paired, or the test
// finds no columns to fetch.
class TestUpdateController : public QObject {
    Q_OBJECT

private slots:
    void checkDownloadVerifyAndInstall();
    void pollerChecksAfterAMinuteThenEverySixHours();
    void automaticCheckKeepsShowingTheOffer();

    void checkOutcomes_data();
    void checkOutcomes();
    void checkReusesOrDiscardsAnEarlierDownload();

    void operationsOutsideTheirStates();

    void installFailures_data();
    void installFailures();
    void pruningWaitsForTheInstall();
    void controllerGoneMidOperation();
};

void TestUpdateController::checkDownloadVerifyAndInstall()
{
    Harness h;
    const LatestManifest manifest = h.publish(u"1.1.0"_s, 11);

    // The message is both silenced and required: Qt Test fails the test if it never arrives. It
    // has to be registered before the call that logs it.
    QTest::ignoreMessage(QtInfoMsg, "1.1.0 (11) is newer than 1.0.0 (10)");
    test::run(h.controller->checkForUpdate(true));
    QCOMPARE(h.states, (QList { UpdateState::checking(), UpdateState::available(manifest) }));
    QCOMPARE(h.offers, (QList<std::optional<QString>> { u"1.1.0"_s }));

    // Cleared so that first and last below speak of the download alone.
    h.states.clear();
    test::run(h.controller->downloadUpdate());
    const QString file = h.downloads() + u"/1.1.0/Brightledger-1.1.0.tar.gz"_s;
    QCOMPARE(h.states.first(), UpdateState::downloading(manifest, 0));
    QCOMPARE(h.states.last(), UpdateState::readyToInstall(manifest, file));
    // Verifying is a state of its own between the last progress report and the ready state, hence
    // one place before the end.
    QCOMPARE(h.states.at(h.states.size() - 2), UpdateState::verifying(manifest));
    QList<double> fractions;
    for (const UpdateState& s : h.states)
        if (const auto* d = s.as<UpdateState::Downloading>())
            fractions.append(d->fraction);
    QVERIFY2(fractions.size() >= 2, qPrintable(u"%1 progress reports"_s.arg(fractions.size())));
    // Strictly greater, so a fraction reported twice in a row fails just like one that goes back.
    for (qsizetype i = 1; i < fractions.size(); ++i)
        QVERIFY(fractions[i] > fractions[i - 1]);
    QCOMPARE(fractions.last(), 1.0);
    QVERIFY(QFile::exists(file));
    // Available, downloading, verifying and ready all offer 1.1.0, and the callback fires only
    // when the offered version changes.
    QCOMPARE(h.offers.size(), 1); // the same version all along

    QTest::ignoreMessage(QtInfoMsg, "installing 1.1.0");
    test::run(h.controller->installUpdate());
    QCOMPARE(h.controller->state(), UpdateState::installing(manifest));
    QCOMPARE(h.terminated, 1);
    // Once the install has begun there is nothing left to offer, so the version is withdrawn.
    QCOMPARE(h.offers.last(), std::nullopt);
    // Staged under the installed folder's name, with the helper beside it.
    const QStringList staged = entriesOf(h.downloads()).filter(QRegularExpression(u"^staged-[0-9A-F-]{36}$"_s));
    QCOMPARE(staged.size(), 1);
    const QDir staging(h.downloads() + u'/' + staged.first());
    QCOMPARE(entriesOf(staging.path()), (QStringList { u"brightledger"_s, u"brightledger-update-helper"_s }));
    // Checks the unpacked copy rather than the archive, since this folder is the one meant to take
    // the installed one's place.
    SignatureVerifier::verifyCodeSignature(staging.filePath(u"brightledger"_s), h.keys.publicKey);
}

void TestUpdateController::pollerChecksAfterAMinuteThenEverySixHours()
{
    Harness h;
    h.publish(u"1.1.0"_s, 11);
    // Counts all such requests since the server started, so the numbers below are running totals.
    const auto checks = [&h] { return h.server.requests(u"GET"_s, u"v1/updates/latest"_s).size(); };
    h.controller->startPolling();
    // A second loop would show up as two requests at the 60 s mark.
    h.controller->startPolling(); // no second loop
    h.clock.advance(59s);
    // The clock is fake but the requests use real sockets. A check sent too early needs some real
    // time to reach the server, or the zero below would prove nothing.
    QTest::qWait(50);
    QCOMPARE(checks(), 0);
    h.clock.advance(1s);
    QTRY_VERIFY(h.controller->state().is<UpdateState::Available>());
    QCOMPARE(checks(), 1);
    QCOMPARE(h.states.first(), UpdateState::checking()); // from idle, an automatic check shows checking

    // The fake clock stood still during the first check, so six hours run from the 60 s mark:
    // 21,599 s is one second short and the next second completes 21,600.
    h.clock.advance(21'599s);
    QTest::qWait(50);
    QCOMPARE(checks(), 1);
    h.clock.advance(1s);
    QTRY_COMPARE(checks(), 2);

    // Turned off, the loop goes on but does not check.
    h.controller->setAutomatic(false);
    h.clock.advance(21'600s);
    QTest::qWait(50);
    QCOMPARE(checks(), 2);
    QVERIFY(h.controller->isPolling());
    h.controller->setAutomatic(true);
    // The loop kept its rhythm while checks were off, so one further interval after switching back
    // brings the third request.
    h.clock.advance(21'600s);
    QTRY_COMPARE(checks(), 3);

    h.controller->stopPolling();
    QVERIFY(!h.controller->isPolling());
    // A whole interval passes, enough for a loop that was still alive to send a fourth request.
    h.clock.advance(21'600s);
    QTest::qWait(50);
    QCOMPARE(checks(), 3);
}

void TestUpdateController::automaticCheckKeepsShowingTheOffer()
{
    Harness h;
    const LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    test::run(h.controller->checkForUpdate(true));
    h.states.clear();
    // The argument false makes this an automatic check. From idle such a check does show checking,
    // but with an offer on display it must not replace it, even for a moment.
    test::run(h.controller->checkForUpdate(false));
    QCOMPARE(h.states, QList<UpdateState>()); // the same offer again: nothing to tell
    QCOMPARE(h.controller->state(), UpdateState::available(manifest));
    QCOMPARE(h.offers.size(), 1);
}

void TestUpdateController::checkOutcomes_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("outcome"); // "upToDate", "available" or the failure sentence
    // The folder is cleared after a usable answer, whether the build is newer, the same or older.
    // No answer, a bad one, or a build this system cannot run leaves it alone.
    QTest::addColumn<bool>("downloadsEmptied");

    QTest::newRow("nothing published") << u"404"_s << u"upToDate"_s << false;
    QTest::newRow("server failing, mirror answers") << u"500"_s << u"available"_s << true;
    QTest::newRow("both hosts failing") << u"500 both"_s << unreachableSentence << false;
    QTest::newRow("malformed") << u"malformed"_s << malformedSentence << false;
    QTest::newRow("same build") << u"same build"_s << u"upToDate"_s << true;
    QTest::newRow("older build") << u"older build"_s << u"upToDate"_s << true;
    QTest::newRow("needs a newer C library") << u"newer system"_s << u"upToDate"_s << false;
}

void TestUpdateController::checkOutcomes()
{
    QFETCH(QString, scenario);
    QFETCH(QString, outcome);
    QFETCH(bool, downloadsEmptied);
    Harness h;
    // Two leftovers, an old version and an old staging folder, give the check something to prune.
    // Without them the folder would be empty whatever the check did.
    QDir().mkpath(h.downloads() + u"/0.9.0"_s);
    QDir().mkpath(h.downloads() + u"/staged-1234"_s);
    if (scenario == u"500" || scenario == u"500 both") {
        h.publish(u"1.1.0"_s, 11);
        h.server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(500));
        QTest::ignoreMessage(QtInfoMsg, "update feed unreachable (status 500); trying the mirror");
        // With the mirror failing too, the check ends as unreachable. Otherwise the mirror serves
        // the published release and the usual message about a newer build is expected.
        if (scenario == u"500 both")
            h.server.script(u"GET"_s, u"desktop/latest.json"_s, ScriptedAnswer::reply(502));
        else
            QTest::ignoreMessage(QtInfoMsg, "1.1.0 (11) is newer than 1.0.0 (10)");
    } else if (scenario == u"malformed") {
        // The body is valid JSON, but version is a number and the other fields are absent, so the
        // failure lies in decoding and not in the transport.
        h.server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(200, "{\"version\": 3}"));
    } else if (scenario == u"same build") {
        h.publish(u"1.0.0"_s, 10);
    } else if (scenario == u"older build") {
        // The version is higher than the running 1.0.0 but build 9 is below the running 10: the
        // build number decides, not the version text.
        h.publish(u"1.2.0"_s, 9);
    } else if (scenario == u"newer system") {
        h.publish(u"1.1.0"_s, 11);
        // The release is copied, changed and set again, so that only its minimum differs. No C
        // library reaches 99.0, and a build that cannot run here is reported as up to date rather
        // than offered.
        dev::Release release = *h.server.backend().release();
        release.minimumSystemVersion = u"99.0"_s;
        h.server.backend().setRelease(release);
        QTest::ignoreMessage(QtInfoMsg, "1.1.0 needs Linux 99.0");
    }

    test::run(h.controller->checkForUpdate(true));
    const UpdateState& state = h.controller->state();
    QCOMPARE(h.states.first(), UpdateState::checking());
    // The state holds the time of the check. It can be compared exactly because the fake clock
    // does not move by itself.
    if (outcome == u"upToDate")
        QCOMPARE(state, UpdateState::upToDate(h.clock.now()));
    else if (outcome == u"available")
        QVERIFY(state.is<UpdateState::Available>());
    else
        QCOMPARE(state, UpdateState::failed(outcome));
    QCOMPARE(entriesOf(h.downloads()).isEmpty(), downloadsEmptied);
}

void TestUpdateController::checkReusesOrDiscardsAnEarlierDownload()
{
    Harness h;
    const LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    h.makeReady(manifest);
    const QString file = h.controller->state().as<UpdateState::ReadyToInstall>()->file;
    QDir().mkpath(h.downloads() + u"/staged-OLD"_s);

    // A fresh controller (a new launch) finds the verified download and offers to install it.
    Harness again;
    again.server.backend().setRelease(h.server.backend().release());
    // The new controller works on the first harness's server and downloads folder, with the same
    // running version and build. What it knows of the earlier download can therefore come only
    // from the disk.
    again.controller
        = std::make_unique<UpdateController>(UpdateFeed(h.server.baseUrl(), h.server.baseUrl(), &again.session),
            u"1.0.0"_s, 10, h.downloads(), again.clock, &again.session, RunningApplication {});
    // The harness's callbacks belonged to the controller just replaced, so the offer is caught
    // here.
    std::optional<QString> offered;
    again.controller->setOnOfferChanged([&offered](std::optional<QString> v) { offered = v; });
    test::run(again.controller->checkForUpdate(false));
    QCOMPARE(again.controller->state(), UpdateState::readyToInstall(manifest, file));
    QCOMPARE(offered, u"1.1.0"_s);
    QCOMPARE(entriesOf(h.downloads()), QStringList { u"1.1.0"_s }); // other entries pruned

    // A corrupt one is removed and the build is offered for download again.
    QFile corrupt(file);
    // One extra byte is enough to change both size and hash while the file keeps its expected name
    // and place.
    QVERIFY(corrupt.open(QIODevice::Append));
    corrupt.write("x");
    corrupt.close();
    test::run(again.controller->checkForUpdate(true));
    QCOMPARE(again.controller->state(), UpdateState::available(manifest));
    QVERIFY(!QFile::exists(file));
}

void TestUpdateController::operationsOutsideTheirStates()
{
    Harness h;
    LatestManifest manifest = h.publish(u"1.2.3"_s, 11);
    const QList<UpdateState> idleStates { UpdateState::idle(), UpdateState::checking(),
        UpdateState::upToDate(h.clock.now()), UpdateState::failed(u"x"_s) };
    // None of these states holds an offer, so both operations must return without changing the
    // state or asking the server for an archive.
    for (const UpdateState& state : idleStates) {
        h.controller->setState(state);
        test::run(h.controller->downloadUpdate());
        test::run(h.controller->installUpdate());
        QCOMPARE(h.controller->state(), state);
    }
    QCOMPARE(h.artifactRequests(), 0);

    h.controller->setState(UpdateState::available(manifest));
    // Dismissing acts on a failure alone; here it must not throw away a good offer.
    h.controller->dismissFailure();
    QCOMPARE(h.controller->state(), UpdateState::available(manifest));
    h.controller->setState(UpdateState::failed(u"x"_s));
    h.controller->dismissFailure();
    QCOMPARE(h.controller->state(), UpdateState::idle());

    h.offers.clear();
    // The path does not exist: entering the ready state announces the version without looking at
    // the file.
    h.controller->setState(UpdateState::readyToInstall(manifest, u"/nowhere"_s));
    QCOMPARE(h.offers, (QList<std::optional<QString>> { u"1.2.3"_s }));
}

void TestUpdateController::installFailures_data()
{
    // The first five rows are refused while the download is being examined, before the install is
    // logged as started. The last three pass that stage and fail over the install folder or the
    // helper.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("sentence"); // "{prefix}" stands for the install folder's parent
    QTest::newRow("downgrade") << u"downgrade"_s
                               << u"The download is version 0.9.0, which is older than the installed 1.0.0."_s;
    QTest::newRow("other version inside") << u"other version"_s << unsignedSentence;
    QTest::newRow("wrong signer") << u"wrong signer"_s << unsignedSentence;
    QTest::newRow("tampered file") << u"tampered"_s << unsignedSentence;
    QTest::newRow("entry escaping the folder") << u"escaping"_s << diskImageSentence;
    QTest::newRow("read-only prefix") << u"read-only"_s
                                      << u"Bright Ledger cannot write to {prefix}. Download the new version from "
                                         u"the website instead."_s;
    QTest::newRow("missing helper") << u"no helper"_s << helperSentence;
    QTest::newRow("helper that cannot start") << u"broken helper"_s << helperSentence;
}

void TestUpdateController::installFailures()
{
    QFETCH(QString, scenario);
    QFETCH(QString, sentence);
    Harness h;
    const QString version = scenario == u"downgrade" ? u"0.9.0"_s : u"1.1.0"_s;
    // Receives the application folder after it was signed and before it is packed. That is why the
    // row with another version signs again, while the tampered row leaves the signature stale.
    std::function<void(const QString&)> spoil;
    QByteArray signingKey;
    if (scenario == u"other version")
        spoil = [&h](const QString& folder) {
            // Version 1.0.5 is newer than the installed 1.0.0 and properly signed, so neither the
            // downgrade check nor the signature can be what refuses it. What remains is the
            // disagreement with the 1.1.0 in the manifest.
            test::writeAppFolder(QFileInfo(folder).absolutePath(), u"brightledger"_s, u"1.0.5"_s, 11, h.keys.publicKey);
            CodeSignature::signFolder(folder, h.keys.privateKey);
        };
    else if (scenario == u"wrong signer")
        signingKey = CodeSignature::generateKeyPair().privateKey;
    else if (scenario == u"tampered")
        spoil = [](const QString& folder) {
            // The file is covered by the signature, so adding to it afterwards must break
            // verification.
            QFile file(QDir(folder).filePath(u"share/brightledger/notes.txt"_s));
            file.open(QIODevice::Append);
            file.write("tampered");
        };
    else if (scenario == u"escaping")
        spoil = [](const QString& folder) { QFile::link(u"../../../../etc"_s, QDir(folder).filePath(u"etc"_s)); };
    // The manifest describes the archive as spoiled, so size and hash agree and the download still
    // becomes ready. The fault comes to light only in the install.
    const LatestManifest manifest = h.publish(version, 11, spoil, signingKey);
    h.makeReady(manifest);

    const QString installParent = QFileInfo(h.installFolder).absolutePath();
    QString prefix = installParent;
    // A failing comparison returns early, so the permissions are restored by a guard. Without
    // write access to this folder its contents could not be deleted afterwards.
    const auto restore = qScopeGuard([installParent] {
        QFile::setPermissions(installParent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    if (scenario == u"read-only" && ::geteuid() != 0) {
        // Creating or renaming an entry needs write permission on the parent folder, so that is
        // the one restricted, not the installed folder.
        QFile::setPermissions(prefix, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    } else if (scenario == u"read-only") {
        // Permissions do not hold back root: install into a folder of the kernel's instead, where
        // nothing can be created.
        prefix = u"/proc/self"_s;
        // Kept by value, because the controller holding it is destroyed on the next line. It later
        // puts the replacement straight into the ready state.
        const UpdateState ready = h.controller->state();
        h.controller = std::make_unique<UpdateController>(
            UpdateFeed(h.server.baseUrl(), h.server.baseUrl(), &h.session), u"1.0.0"_s, 10, h.downloads(), h.clock,
            &h.session, RunningApplication { prefix + u"/brightledger"_s, 1, [&h] { ++h.terminated; } });
        // The key and the offer callback do not carry over from the old controller. Without the
        // key the signature check could not pass and the wrong failure would be seen.
        h.controller->setPublicKey(h.keys.publicKey);
        h.controller->setOnOfferChanged([&h](std::optional<QString> v) { h.offers.append(v); });
        h.controller->setState(ready);
    } else if (scenario == u"no helper") {
        // Taken from the installed copy, not from the download: the helper that does the update is
        // the one already installed.
        QFile::remove(QDir(h.installFolder).filePath(u"bin/brightledger-update-helper"_s));
    } else if (scenario == u"broken helper") {
        // The helper exists, but its interpreter does not, so the failure comes from starting it
        // and not from looking for it.
        h.writeHelper(u"#!/nonexistent/interpreter\n"_s);
    }

    if (scenario != u"downgrade" && scenario != u"other version" && scenario != u"wrong signer"
        && scenario != u"tampered" && scenario != u"escaping")
        QTest::ignoreMessage(QtInfoMsg, "installing 1.1.0");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^install failed: "_s));
    test::run(h.controller->installUpdate());
    // The sentence names the folder this run really used: the install parent, or /proc/self when
    // running as root.
    QCOMPARE(h.controller->state(), UpdateState::failed(QString { sentence }.replace(u"{prefix}"_s, prefix)));
    QCOMPARE(h.terminated, 0);
    QCOMPARE(h.offers.last(), std::nullopt);
    // Nothing unpacked or staged is left; the download stays for another try.
    QCOMPARE(entriesOf(h.downloads()), QStringList { version });
    QVERIFY(QFile::exists(h.installFolder + u"/bin/brightledger"_s));
}

void TestUpdateController::pruningWaitsForTheInstall()
{
    Harness h;
    const LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    h.makeReady(manifest);
    const QString archive = h.controller->state().as<UpdateState::ReadyToInstall>()->file;
    QTest::ignoreMessage(QtInfoMsg, "installing 1.1.0");
    spawn(h.controller->installUpdate()); // unpacks and checks off the main thread
    // No version is named to be kept, so at any other time this would delete the archive. While
    // the install is reading it, the pruning must hold off.
    h.controller->pruneDownloads(std::nullopt); // as a check that finds no newer build would
    QTRY_COMPARE(h.terminated, 1);
    QCOMPARE(h.controller->state(), UpdateState::installing(manifest));
    QVERIFY(QFile::exists(archive));
}

void TestUpdateController::controllerGoneMidOperation()
{
    Harness h;
    h.publish(u"1.1.0"_s, 11);
    // The backend fails late, so the mirror is asked after the controller is gone.
    h.server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(500).withDelay(100ms));
    QTest::ignoreMessage(QtInfoMsg, "update feed unreachable (status 500); trying the mirror");
    spawn(h.controller->checkForUpdate(true));
    h.controller->startPolling();
    h.controller.reset();
    // The request to the mirror shows that the fetch went on by itself after its controller was
    // destroyed.
    QTRY_COMPARE(h.server.requests(u"GET"_s, u"desktop/latest.json"_s).size(), 1);
    QCOMPARE(h.clock.sleeperCount(), 0); // the poller ended with its controller
    // Gives the mirror's answer time to arrive and the check time to resume and finish, which it
    // must do without touching the destroyed controller.
    QTest::qWait(50);
}

// Supplies a main with an event loop but no GUI, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUpdateController)
#include "tst_update_controller.moc"
