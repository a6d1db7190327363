/*
 * Surrounds an update controller with a local server, a signed release source and an install
 * folder, and records each state and offer the controller reports. A test publishes a release,
 * which changes what the server answers, and then drives the controller through check and
 * download. The key pair made with the harness signs the releases and is also the one the
 * controller trusts.
 */
#include "controller_harness.h"

#include "support/coro.h"
#include "update_fixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace bl::test {

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

ControllerHarness::ControllerHarness()
{
    // A failed check returns from the constructor at once and leaves the controller null.
    QVERIFY(server.listen());
    server.backend().setRelease(std::nullopt);
    installFolder = writeAppFolder(work.filePath(u"apps"_s), u"brightledger"_s, u"1.0.0"_s, 10, keys.publicKey);
    writeHelper(u"#!/bin/sh\nexit 0\n"_s);
    // The process id is the test's own, so the callback only counts the request to quit; really
    // quitting would end the test run.
    RunningApplication running { installFolder, QCoreApplication::applicationPid(), [this] { ++terminated; } };
    controller = std::make_unique<UpdateController>(UpdateFeed(server.baseUrl(), server.baseUrl(), &session),
        u"1.0.0"_s, 10, downloads(), clock, &session, running);
    controller->setPublicKey(keys.publicKey);
    QObject::connect(controller.get(), &UpdateController::stateChanged, controller.get(),
        [this] { states.append(controller->state()); });
    controller->setOnOfferChanged([this](std::optional<QString> version) { offers.append(version); });
}

// Replaces the helper script. Without the owner's execute permission it could not be started as a
// program.
void ControllerHarness::writeHelper(const QString& script)
{
    const QString path = QDir(installFolder).filePath(u"bin/brightledger-update-helper"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script.toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The order matters: the payload is written before signing so that the signature covers it, and
// afterSigning runs before archiving so that its damage ends up in the download.
LatestManifest ControllerHarness::publish(const QString& version, qint64 build,
    const std::function<void(const QString&)>& afterSigning, const QByteArray& signingKey)
{
    QTemporaryDir scratch;
    const QString folder = writeAppFolder(scratch.path(), u"brightledger"_s, version, build, keys.publicKey);
    // Incompressible, so the download arrives in several pieces.
    QList<quint32> noise(512 * 1024);
    // Fills 512 × 1024 numbers of 4 bytes each, which is 2 MiB.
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
    release.artifact = archiveOf(folder);
    server.backend().setRelease(release);
    return LatestManifest::fromJson(JsonReader(*server.backend().latestManifest()));
}

// The check has to finish first, as it finds the release that the download then fetches.
void ControllerHarness::makeReady(const LatestManifest& manifest)
{
    run(controller->checkForUpdate(true));
    run(controller->downloadUpdate());
    const auto* ready = controller->state().as<UpdateState::ReadyToInstall>();
    QVERIFY(ready);
    QCOMPARE(ready->manifest, manifest);
}

// Repeated downloads count each time.
int ControllerHarness::artifactRequests() const
{
    int count = 0;
    for (const dev::RecordedRequest& r : server.requests())
        count += r.path.startsWith(u"downloads/"_s) ? 1 : 0;
    return count;
}

} // namespace bl::test
