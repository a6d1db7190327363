/*
 * Covers the download step of UpdateController: what is shown when it fails, which requests it
 * sends, and where its files may and may not lie. Each test publishes a release through its own
 * harness, brings the controller to an offer and then starts the download, often with a scripted
 * answer that fails or stalls. The outcome is read from the controller's state, the server's
 * request count and the contents of the downloads folder.
 */
#include "base/task.h"
#include "controller_harness.h"
#include "support/coro.h"
#include "updater/update_controller.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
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

const QString mismatchSentence = u"The download did not match what the update server described. Try again."_s;

} // namespace

class TestUpdateDownloads : public QObject {
    Q_OBJECT

private slots:
    void downloadFailures_data();
    void downloadFailures();
    void fullDiskIsSaidSo();
    void upperCasePublishedHashIsAccepted();
    void secondDownloadClickIsIgnored();
    void unsafeManifestNeverLeavesTheDownloadsFolder();
    void partialFileStaysInTheUpdatesFolder();
};

void TestUpdateDownloads::downloadFailures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("hash mismatch") << u"hash"_s << mismatchSentence;
    QTest::newRow("artifact missing") << u"404"_s << unreachableSentence;
    // An empty sentence means that only the fixed beginning is compared, since the rest is the
    // network layer's own wording.
    QTest::newRow("connection dropped") << u"drop"_s << QString();
}

void TestUpdateDownloads::downloadFailures()
{
    QFETCH(QString, scenario);
    QFETCH(QString, sentence);
    Harness h;
    LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    if (scenario == u"hash") {
        // Only the manifest is wrong; the archive is served intact. The download therefore runs to
        // its end and fails when the hashes are compared.
        manifest.sha256 = QString(64, u'0');
        h.server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(200, manifest.toJson()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^download failed: hashMismatch"_s));
        // The computed hash stands on the left and the published one on the right.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^hash [0-9a-f]{64} != 0{64}$"_s));
    } else if (scenario == u"404") {
        h.server.script(u"GET"_s, u"downloads/*"_s, ScriptedAnswer::reply(404));
        QTest::ignoreMessage(QtWarningMsg, "download failed: unreachable: status 404");
    } else {
        // Sticky keeps the answer in force, so a request repeated after the dropped connection
        // cannot succeed.
        h.server.script(u"GET"_s, u"downloads/*"_s, ScriptedAnswer::dropConnection().sticky());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^download failed: "_s));
    }
    test::run(h.controller->checkForUpdate(true));
    test::run(h.controller->downloadUpdate());
    // The pointer is null in any other state, so it is checked before the message is read.
    const auto* failed = h.controller->state().as<UpdateState::Failed>();
    QVERIFY(failed);
    if (sentence.isEmpty())
        QVERIFY2(failed->message.startsWith(u"The update could not be completed: "_s), qPrintable(failed->message));
    else
        QCOMPARE(failed->message, sentence);
    // The final name is for verified files: a later check would take a file there for an earlier
    // download.
    QVERIFY(!QFile::exists(h.downloads() + u"/1.1.0/Brightledger-1.1.0.tar.gz"_s));
    QCOMPARE(h.offers.last(), std::nullopt);
}

void TestUpdateDownloads::upperCasePublishedHashIsAccepted()
{
    Harness h;
    LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    // Upper and lower case spell the same digest. The computed one is in lower case, so comparing
    // the two as plain text would reject a good download.
    manifest.sha256 = manifest.sha256.toUpper();
    h.server.script(u"GET"_s, u"v1/updates/latest"_s, ScriptedAnswer::reply(200, manifest.toJson()).sticky());
    h.makeReady(manifest);
}

void TestUpdateDownloads::secondDownloadClickIsIgnored()
{
    Harness h;
    const LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    test::run(h.controller->checkForUpdate(true));
    // Holding the archive back for 200 ms keeps the first download open while the second one is
    // tried.
    h.server.script(u"GET"_s, u"downloads/*"_s, ScriptedAnswer::delayed(200ms));
    spawn(h.controller->downloadUpdate());
    // The operation runs up to its first suspension inside spawn, so the state has already changed
    // when spawn returns. The second click relies on this to be turned away.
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

void TestUpdateDownloads::unsafeManifestNeverLeavesTheDownloadsFolder()
{
    Harness h;
    LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    // The climbing part sits in the version, then in the filename, then behind a start that looks
    // like a real version. Both values become parts of the path, so both have to be checked.
    for (const auto& [version, filename] : { std::pair { u".."_s, u"x.tar.gz"_s },
             std::pair { u"1.1.0"_s, u"../../x"_s }, std::pair { u"1.1-../../.."_s, u"x"_s } }) {
        LatestManifest unsafe = manifest;
        unsafe.version = version;
        unsafe.filename = filename;
        QCOMPARE(h.controller->downloadPath(unsafe), std::nullopt);
        // Setting the state directly goes round the feed, whose decoding refuses such values
        // already. The controller has to refuse them by itself as well.
        h.controller->setState(UpdateState::available(unsafe));
        test::run(h.controller->downloadUpdate());
        QCOMPARE(h.controller->state(), UpdateState::failed(malformedSentence));
    }
    QCOMPARE(h.artifactRequests(), 0);
    // This is where the first pair would end up, since a version of two dots leads from the
    // downloads folder to its parent.
    QVERIFY(!QFile::exists(h.home.file(u"cache/x.tar.gz"_s)));
}

void TestUpdateDownloads::fullDiskIsSaidSo()
{
    if (::geteuid() != 0)
        QSKIP("needs a small file system of its own, which only root may mount here");
    Harness h;
    h.publish(u"1.1.0"_s, 11); // over 2 MiB that does not compress
    // The folder must exist before a file system can be mounted on it.
    QVERIFY(QDir().mkpath(h.downloads()));
    const QByteArray folder = QFile::encodeName(h.downloads());
    // With 256 KiB of room for more than 2 MiB, the disk is sure to fill partway through the
    // download.
    QVERIFY(::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=256k,mode=0700") == 0);
    // Declared after the harness, so it runs before the harness is destroyed and its folders are
    // removed. The detaching form works even if a file there is still open.
    const auto unmount = qScopeGuard([&folder] { ::umount2(folder.constData(), MNT_DETACH); });
    test::run(h.controller->checkForUpdate(true));
    QTest::ignoreMessage(QtWarningMsg, "download failed: the disk is full");
    test::run(h.controller->downloadUpdate());
    QCOMPARE(h.controller->state(), UpdateState::failed(u"The update could not be completed: the disk is full"_s));
    // The partial file must go too, or a full disk would stay full.
    QCOMPARE(entriesOf(h.downloads()), QStringList());
}

void TestUpdateDownloads::partialFileStaysInTheUpdatesFolder()
{
    Harness h;
    const LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
    test::run(h.controller->checkForUpdate(true));
    // Pointing TMPDIR at a fresh, empty folder makes a temporary file created outside the
    // downloads folder easy to notice.
    QTemporaryDir systemTemp;
    // An unset variable is kept apart from an empty one, so that the guard can restore either
    // exactly. The environment belongs to the whole process and would otherwise leak into later
    // tests.
    const std::optional<QByteArray> savedTemp
        = qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    qputenv("TMPDIR", QFile::encodeName(systemTemp.path()));
    const auto restore = qScopeGuard([&savedTemp] {
        if (savedTemp)
            qputenv("TMPDIR", *savedTemp);
        else
            qunsetenv("TMPDIR");
    });
    const auto partials
        = [&h] { return entriesOf(h.downloads()).filter(QRegularExpression(u"^notch-update-[0-9A-F-]{36}$"_s)); };

    // Two seconds keep the download unfinished during both checks that follow.
    h.server.script(u"GET"_s, u"downloads/*"_s, ScriptedAnswer::delayed(2s));
    spawn(h.controller->downloadUpdate());
    // The partial file is created before the download first suspends, so it is there as soon as
    // spawn returns.
    QCOMPARE(partials().size(), 1);
    QCOMPARE(entriesOf(systemTemp.path()), QStringList());
    // Its own check leaves the folder alone while it downloads...
    test::run(h.controller->checkForUpdate(true));
    QCOMPARE(partials().size(), 1);

    // ...but to the next launch it is what a download killed midway left, and its first check
    // clears it.
    UpdateController next(UpdateFeed(h.server.baseUrl(), h.server.baseUrl(), &h.session), u"1.0.0"_s, 10, h.downloads(),
        h.clock, &h.session, RunningApplication {});
    // This controller shares the folder but knows nothing of the download still running in the
    // other one, just as after a restart.
    test::run(next.checkForUpdate(false));
    QCOMPARE(next.state(), UpdateState::available(manifest));
    QCOMPARE(partials(), QStringList());
    // The first controller has lost its partial file, so its download must end in failure. Waiting
    // for that also lets the spawned operation finish before the harness is gone.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^download failed: "_s));
    QTRY_VERIFY(h.controller->state().is<UpdateState::Failed>());
}

QTEST_GUILESS_MAIN(TestUpdateDownloads)
#include "tst_update_downloads.moc"
