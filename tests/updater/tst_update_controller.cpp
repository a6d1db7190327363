#include "base/clock.h"
#include "base/task.h"
#include "devserver/dev_server.h"
#include "support/coro.h"
#include "support/temp_home.h"
#include "update_fixture.h"
#include "updater/code_signature.h"
#include "updater/signature_verifier.h"
#include "updater/update_controller.h"
#include "updater/update_errors.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using bl::dev::DevServer;
using bl::dev::ScriptedAnswer;

namespace {

const QString unreachableSentence = u"Could not reach the update server. Check your connection and try again."_s;
const QString malformedSentence = u"The update server sent something this version cannot read."_s;
const QString mismatchSentence = u"The download did not match what the update server described. Try again."_s;
const QString unsignedSentence = u"That download is not a signed Bright Ledger build. It has not been installed."_s;
const QString helperSentence
    = u"This copy of Bright Ledger is incomplete and cannot update itself. Download the new version from the website."_s;
const QString diskImageSentence = u"The downloaded disk image could not be opened."_s;

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Everything the controller needs around it: the development server, a clock, a running
// install of version 1.0.0 (build 10) with a do-nothing helper, and the states it went through.
class Harness {
public:
    Harness()
    {
        QVERIFY(server.listen());
        server.backend().setRelease(std::nullopt);
        installFolder
            = test::writeAppFolder(work.filePath(u"apps"_s), u"brightledger"_s, u"1.0.0"_s, 10, keys.publicKey);
        writeHelper(u"#!/bin/sh\nexit 0\n"_s);
        RunningApplication running { installFolder, QCoreApplication::applicationPid(), [this] { ++terminated; } };
        controller = std::make_unique<UpdateController>(UpdateFeed(server.baseUrl(), server.baseUrl(), &session),
            u"1.0.0"_s, 10, downloads(), clock, &session, running);
        controller->setPublicKey(keys.publicKey);
        QObject::connect(controller.get(), &UpdateController::stateChanged, controller.get(),
            [this] { states.append(controller->state()); });
        controller->setOnOfferChanged([this](std::optional<QString> version) { offers.append(version); });
    }

    QString downloads() const { return home.file(u"cache/Updates"_s); }

    void writeHelper(const QString& script)
    {
        const QString path = QDir(installFolder).filePath(u"bin/brightledger-update-helper"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Builds, signs and publishes a release; `afterSigning` may spoil the folder.
    LatestManifest publish(const QString& version, qint64 build,
        const std::function<void(const QString&)>& afterSigning = {}, const QByteArray& signingKey = {})
    {
        QTemporaryDir scratch;
        const QString folder = test::writeAppFolder(scratch.path(), u"brightledger"_s, version, build, keys.publicKey);
        // Incompressible, so the download arrives in several pieces.
        QList<quint32> noise(512 * 1024);
        QRandomGenerator::global()->fillRange(noise.data(), noise.size());
        QFile payload(QDir(folder).filePath(u"share/brightledger/payload.bin"_s));
        payload.open(QIODevice::WriteOnly);
        payload.write(reinterpret_cast<const char*>(noise.constData()), noise.size() * qsizetype(sizeof(quint32)));
        payload.close();
        CodeSignature::signFolder(folder, signingKey.isEmpty() ? keys.privateKey : signingKey);
        if (afterSigning)
            afterSigning(folder);
        dev::Release release = server.backend().defaultRelease();
        release.version = version;
        release.build = build;
        release.tag = u"v"_s + version;
        release.platform = runningPlatform();
        release.minimumSystemVersion = u"2.0"_s;
        release.filename = u"Brightledger-"_s + version + u".tar.gz"_s;
        release.artifact = test::archiveOf(folder);
        server.backend().setRelease(release);
        return LatestManifest::fromJson(JsonReader(*server.backend().latestManifest()));
    }

    // Checked and downloaded: readyToInstall.
    void makeReady(const LatestManifest& manifest)
    {
        test::run(controller->checkForUpdate(true));
        test::run(controller->downloadUpdate());
        const auto* ready = controller->state().as<UpdateState::ReadyToInstall>();
        QVERIFY(ready);
        QCOMPARE(ready->manifest, manifest);
    }

    int artifactRequests() const
    {
        int count = 0;
        for (const dev::RecordedRequest& r : server.requests())
            count += r.path.startsWith(u"downloads/"_s) ? 1 : 0;
        return count;
    }

    test::TempHome home;
    QTemporaryDir work;
    DevServer server;
    QNetworkAccessManager session;
    ManualClock clock;
    CodeSignature::KeyPair keys = CodeSignature::generateKeyPair();
    QString installFolder;
    int terminated = 0;
    std::unique_ptr<UpdateController> controller;
    QList<UpdateState> states;
    QList<std::optional<QString>> offers;
};

} // namespace

class TestUpdateController : public QObject {
    Q_OBJECT

private slots:
    void checkDownloadVerifyAndInstall();
    void pollerChecksAfterAMinuteThenEverySixHours();
    void automaticCheckKeepsShowingTheOffer();

    void checkOutcomes_data();
    void checkOutcomes();
    void checkReusesOrDiscardsAnEarlierDownload();

    void downloadFailures_data();
    void downloadFailures();
    void upperCasePublishedHashIsAccepted();
    void secondDownloadClickIsIgnored();
    void operationsOutsideTheirStates();
    void unsafeManifestNeverLeavesTheDownloadsFolder();

    void installFailures_data();
    void installFailures();
    void controllerGoneMidOperation();
};

void TestUpdateController::checkDownloadVerifyAndInstall()
{
    Harness h;
    const LatestManifest manifest = h.publish(u"1.1.0"_s, 11);

    QTest::ignoreMessage(QtInfoMsg, "1.1.0 (11) is newer than 1.0.0 (10)");
    test::run(h.controller->checkForUpdate(true));
    QCOMPARE(h.states, (QList { UpdateState::checking(), UpdateState::available(manifest) }));
    QCOMPARE(h.offers, (QList<std::optional<QString>> { u"1.1.0"_s }));

    h.states.clear();
    test::run(h.controller->downloadUpdate());
    const QString file = h.downloads() + u"/1.1.0/Brightledger-1.1.0.tar.gz"_s;
    QCOMPARE(h.states.first(), UpdateState::downloading(manifest, 0));
    QCOMPARE(h.states.last(), UpdateState::readyToInstall(manifest, file));
    QCOMPARE(h.states.at(h.states.size() - 2), UpdateState::verifying(manifest));
    QList<double> fractions;
    for (const UpdateState& s : h.states)
        if (const auto* d = s.as<UpdateState::Downloading>())
            fractions.append(d->fraction);
    QVERIFY2(fractions.size() >= 2, qPrintable(u"%1 progress reports"_s.arg(fractions.size())));
    for (qsizetype i = 1; i < fractions.size(); ++i)
        QVERIFY(fractions[i] > fractions[i - 1]);
    QCOMPARE(fractions.last(), 1.0);
    QVERIFY(QFile::exists(file));
    QCOMPARE(h.offers.size(), 1); // the same version all along

    QTest::ignoreMessage(QtInfoMsg, "installing 1.1.0");
    test::run(h.controller->installUpdate());
    QCOMPARE(h.controller->state(), UpdateState::installing(manifest));
    QCOMPARE(h.terminated, 1);
    QCOMPARE(h.offers.last(), std::nullopt);
    // Staged under the installed folder's name, with the helper beside it.
    const QStringList staged = entriesOf(h.downloads()).filter(QRegularExpression(u"^staged-[0-9A-F-]{36}$"_s));
    QCOMPARE(staged.size(), 1);
    const QDir staging(h.downloads() + u'/' + staged.first());
    QCOMPARE(entriesOf(staging.path()), (QStringList { u"brightledger"_s, u"brightledger-update-helper"_s }));
    SignatureVerifier::verifyCodeSignature(staging.filePath(u"brightledger"_s), h.keys.publicKey);
}

void TestUpdateController::pollerChecksAfterAMinuteThenEverySixHours()
{
    Harness h;
    h.publish(u"1.1.0"_s, 11);
    const auto checks = [&h] { return h.server.requests(u"GET"_s, u"v1/updates/latest"_s).size(); };
    h.controller->startPolling();
    h.controller->startPolling(); // no second loop
    h.clock.advance(59s);
    QTest::qWait(50);
    QCOMPARE(checks(), 0);
    h.clock.advance(1s);
    QTRY_VERIFY(h.controller->state().is<UpdateState::Available>());
    QCOMPARE(checks(), 1);
    QCOMPARE(h.states.first(), UpdateState::checking()); // from idle, an automatic check shows checking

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
    h.clock.advance(21'600s);
    QTRY_COMPARE(checks(), 3);

    h.controller->stopPolling();
    QVERIFY(!h.controller->isPolling());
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
    test::run(h.controller->checkForUpdate(false));
    QCOMPARE(h.states, QList<UpdateState>()); // the same offer again: nothing to tell
    QCOMPARE(h.controller->state(), UpdateState::available(manifest));
    QCOMPARE(h.offers.size(), 1);
}

void TestUpdateController::checkOutcomes_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("outcome"); // "upToDate", "available" or the failure sentence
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
    QDir().mkpath(h.downloads() + u"/0.9.0"_s);
    QDir().mkpath(h.downloads() + u"/staged-1234"_s);
    if (scenario == u"500" || scenario == u"500 both") {
        h.publish(u"1.1.0"_s, 11);
        h.server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(500));
        QTest::ignoreMessage(QtInfoMsg, "update feed unreachable (status 500); trying the mirror");
        if (scenario == u"500 both")
            h.server.script(u"GET"_s, u"desktop/latest.json"_s, ScriptedAnswer::reply(502));
        else
            QTest::ignoreMessage(QtInfoMsg, "1.1.0 (11) is newer than 1.0.0 (10)");
    } else if (scenario == u"malformed") {
        h.server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(200, "{\"version\": 3}"));
    } else if (scenario == u"same build") {
        h.publish(u"1.0.0"_s, 10);
    } else if (scenario == u"older build") {
        h.publish(u"1.2.0"_s, 9);
    } else if (scenario == u"newer system") {
        h.publish(u"1.1.0"_s, 11);
        dev::Release release = *h.server.backend().release();
        release.minimumSystemVersion = u"99.0"_s;
        h.server.backend().setRelease(release);
        QTest::ignoreMessage(QtInfoMsg, "1.1.0 needs Linux 99.0");
    }

    test::run(h.controller->checkForUpdate(true));
    const UpdateState& state = h.controller->state();
    QCOMPARE(h.states.first(), UpdateState::checking());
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
    again.controller
        = std::make_unique<UpdateController>(UpdateFeed(h.server.baseUrl(), h.server.baseUrl(), &again.session),
            u"1.0.0"_s, 10, h.downloads(), again.clock, &again.session, RunningApplication {});
    std::optional<QString> offered;
    again.controller->setOnOfferChanged([&offered](std::optional<QString> v) { offered = v; });
    test::run(again.controller->checkForUpdate(false));
    QCOMPARE(again.controller->state(), UpdateState::readyToInstall(manifest, file));
    QCOMPARE(offered, u"1.1.0"_s);
    QCOMPARE(entriesOf(h.downloads()), QStringList { u"1.1.0"_s }); // other entries pruned

    // A corrupt one is removed and the build is offered for download again.
    QFile corrupt(file);
    QVERIFY(corrupt.open(QIODevice::Append));
    corrupt.write("x");
    corrupt.close();
    test::run(again.controller->checkForUpdate(true));
    QCOMPARE(again.controller->state(), UpdateState::available(manifest));
    QVERIFY(!QFile::exists(file));
}

void TestUpdateController::downloadFailures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("hash mismatch") << u"hash"_s << mismatchSentence;
    QTest::newRow("artifact missing") << u"404"_s << unreachableSentence;
    QTest::newRow("connection dropped") << u"drop"_s << QString();
}

void TestUpdateController::downloadFailures()
{
    QFETCH(QString, scenario);
    QFETCH(QString, sentence);
    Harness h;
    LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    if (scenario == u"hash") {
        manifest.sha256 = QString(64, u'0');
        h.server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(200, manifest.toJson()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^download failed: hashMismatch"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^hash [0-9a-f]{64} != 0{64}$"_s));
    } else if (scenario == u"404") {
        h.server.script(u"GET"_s, u"downloads/*"_s, ScriptedAnswer::reply(404));
        QTest::ignoreMessage(QtWarningMsg, "download failed: unreachable: status 404");
    } else {
        h.server.script(u"GET"_s, u"downloads/*"_s, ScriptedAnswer::dropConnection().sticky());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^download failed: "_s));
    }
    test::run(h.controller->checkForUpdate(true));
    test::run(h.controller->downloadUpdate());
    const auto* failed = h.controller->state().as<UpdateState::Failed>();
    QVERIFY(failed);
    if (sentence.isEmpty())
        QVERIFY2(failed->message.startsWith(u"The update could not be completed: "_s), qPrintable(failed->message));
    else
        QCOMPARE(failed->message, sentence);
    QVERIFY(!QFile::exists(h.downloads() + u"/1.1.0/Brightledger-1.1.0.tar.gz"_s));
    QCOMPARE(h.offers.last(), std::nullopt);
}

void TestUpdateController::upperCasePublishedHashIsAccepted()
{
    Harness h;
    LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    manifest.sha256 = manifest.sha256.toUpper();
    h.server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(200, manifest.toJson()).sticky());
    h.makeReady(manifest);
}

void TestUpdateController::secondDownloadClickIsIgnored()
{
    Harness h;
    const LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    test::run(h.controller->checkForUpdate(true));
    h.server.script(u"GET"_s, u"downloads/*"_s, ScriptedAnswer::delayed(200ms));
    spawn(h.controller->downloadUpdate());
    QVERIFY(h.controller->state().is<UpdateState::Downloading>());
    test::run(h.controller->downloadUpdate());
    QTRY_VERIFY(h.controller->state().is<UpdateState::ReadyToInstall>());
    QCOMPARE(h.artifactRequests(), 1);

    // Nor does a click while the install unpacks the archive.
    QTest::ignoreMessage(QtInfoMsg, "installing 1.1.0");
    spawn(h.controller->installUpdate());
    QCOMPARE(h.controller->state(), UpdateState::installing(manifest));
    test::run(h.controller->downloadUpdate());
    QTRY_COMPARE(h.terminated, 1);
    QCOMPARE(h.artifactRequests(), 1);
}

void TestUpdateController::operationsOutsideTheirStates()
{
    Harness h;
    LatestManifest manifest = h.publish(u"1.2.3"_s, 11);
    const QList<UpdateState> idleStates { UpdateState::idle(), UpdateState::checking(),
        UpdateState::upToDate(h.clock.now()), UpdateState::failed(u"x"_s) };
    for (const UpdateState& state : idleStates) {
        h.controller->setState(state);
        test::run(h.controller->downloadUpdate());
        test::run(h.controller->installUpdate());
        QCOMPARE(h.controller->state(), state);
    }
    QCOMPARE(h.artifactRequests(), 0);

    h.controller->setState(UpdateState::available(manifest));
    h.controller->dismissFailure();
    QCOMPARE(h.controller->state(), UpdateState::available(manifest));
    h.controller->setState(UpdateState::failed(u"x"_s));
    h.controller->dismissFailure();
    QCOMPARE(h.controller->state(), UpdateState::idle());

    h.offers.clear();
    h.controller->setState(UpdateState::readyToInstall(manifest, u"/nowhere"_s));
    QCOMPARE(h.offers, (QList<std::optional<QString>> { u"1.2.3"_s }));
}

void TestUpdateController::unsafeManifestNeverLeavesTheDownloadsFolder()
{
    Harness h;
    LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    for (const auto& [version, filename] : { std::pair { u".."_s, u"x.tar.gz"_s },
             std::pair { u"1.1.0"_s, u"../../x"_s }, std::pair { u"1.1-../../.."_s, u"x"_s } }) {
        LatestManifest unsafe = manifest;
        unsafe.version = version;
        unsafe.filename = filename;
        QCOMPARE(h.controller->downloadPath(unsafe), std::nullopt);
        h.controller->setState(UpdateState::available(unsafe));
        test::run(h.controller->downloadUpdate());
        QCOMPARE(h.controller->state(), UpdateState::failed(malformedSentence));
    }
    QCOMPARE(h.artifactRequests(), 0);
    QVERIFY(!QFile::exists(h.home.file(u"cache/x.tar.gz"_s)));
}

void TestUpdateController::installFailures_data()
{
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
    std::function<void(const QString&)> spoil;
    QByteArray signingKey;
    if (scenario == u"other version")
        spoil = [&h](const QString& folder) {
            test::writeAppFolder(QFileInfo(folder).absolutePath(), u"brightledger"_s, u"1.0.5"_s, 11, h.keys.publicKey);
            CodeSignature::signFolder(folder, h.keys.privateKey);
        };
    else if (scenario == u"wrong signer")
        signingKey = CodeSignature::generateKeyPair().privateKey;
    else if (scenario == u"tampered")
        spoil = [](const QString& folder) {
            QFile file(QDir(folder).filePath(u"share/brightledger/notes.txt"_s));
            file.open(QIODevice::Append);
            file.write("tampered");
        };
    else if (scenario == u"escaping")
        spoil = [](const QString& folder) { QFile::link(u"../../../../etc"_s, QDir(folder).filePath(u"etc"_s)); };
    const LatestManifest manifest = h.publish(version, 11, spoil, signingKey);
    h.makeReady(manifest);

    const QString installParent = QFileInfo(h.installFolder).absolutePath();
    QString prefix = installParent;
    const auto restore = qScopeGuard([installParent] {
        QFile::setPermissions(installParent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    if (scenario == u"read-only" && ::geteuid() != 0) {
        QFile::setPermissions(prefix, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    } else if (scenario == u"read-only") {
        // Permissions do not hold back root: install into a folder of the kernel's instead, where
        // nothing can be created.
        prefix = u"/proc/self"_s;
        const UpdateState ready = h.controller->state();
        h.controller = std::make_unique<UpdateController>(
            UpdateFeed(h.server.baseUrl(), h.server.baseUrl(), &h.session), u"1.0.0"_s, 10, h.downloads(), h.clock,
            &h.session, RunningApplication { prefix + u"/brightledger"_s, 1, [&h] { ++h.terminated; } });
        h.controller->setPublicKey(h.keys.publicKey);
        h.controller->setOnOfferChanged([&h](std::optional<QString> v) { h.offers.append(v); });
        h.controller->setState(ready);
    } else if (scenario == u"no helper") {
        QFile::remove(QDir(h.installFolder).filePath(u"bin/brightledger-update-helper"_s));
    } else if (scenario == u"broken helper") {
        h.writeHelper(u"#!/nonexistent/interpreter\n"_s);
    }

    if (scenario != u"downgrade" && scenario != u"other version" && scenario != u"wrong signer"
        && scenario != u"tampered" && scenario != u"escaping")
        QTest::ignoreMessage(QtInfoMsg, "installing 1.1.0");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^install failed: "_s));
    test::run(h.controller->installUpdate());
    QCOMPARE(h.controller->state(), UpdateState::failed(QString(sentence).replace(u"{prefix}"_s, prefix)));
    QCOMPARE(h.terminated, 0);
    QCOMPARE(h.offers.last(), std::nullopt);
    // Nothing unpacked or staged is left; the download stays for another try.
    QCOMPARE(entriesOf(h.downloads()), QStringList { version });
    QVERIFY(QFile::exists(h.installFolder + u"/bin/brightledger"_s));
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
    QTRY_COMPARE(h.server.requests(u"GET"_s, u"desktop/latest.json"_s).size(), 1);
    QCOMPARE(h.clock.sleeperCount(), 0); // the poller ended with its controller
    QTest::qWait(50);
}

QTEST_GUILESS_MAIN(TestUpdateController)
#include "tst_update_controller.moc"
