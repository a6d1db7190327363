#include "runtime/apps/directory_watcher.h"

#include "runtime/custom_app_fixture.h"
#include "support/temp_home.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Lets the event loop read what inotify has queued; the injected clock does not move meanwhile.
void drainEvents() { QTest::qWait(60); }

// Counts socket activations and timer events the event loop delivers, but for one timer.
class EventCounter : public QObject {
public:
    explicit EventCounter(QObject* ignored)
        : m_ignored(ignored)
    {
    }
    QList<QEvent::Type> seen;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const bool counted
            = event->type() == QEvent::SockAct || event->type() == QEvent::Timer || event->type() == QEvent::MetaCall;
        if (counted && receiver != m_ignored)
            seen.append(event->type());
        return false;
    }

private:
    QObject* m_ignored;
};

} // namespace

class TestDirectoryWatcher : public QObject {
    Q_OBJECT
private slots:
    void createsTheFolderWithoutCallingBack()
    {
        QTemporaryDir dir;
        ManualClock clock;
        int calls = 0;
        const QString root = dir.filePath(u"support/connectors"_s);
        DirectoryWatcher watcher(
            root, [&] { ++calls; }, clock);
        QVERIFY(QFileInfo(root).isDir());
        QCOMPARE(test::fileMode(root), 0700);
        drainEvents();
        clock.advance(std::chrono::seconds(5));
        QCOMPARE(clock.sleeperCount(), 0);
        QCOMPARE(calls, 0);
    }

    void oneChangeCallsBackOnceAfterLatencyAndDebounce()
    {
        QTemporaryDir dir;
        ManualClock clock;
        int calls = 0;
        DirectoryWatcher watcher(
            dir.path(), [&] { ++calls; }, clock);
        test::writeBytes(dir.filePath(u"app/manifest.json"_s), "{}");
        QTRY_COMPARE(clock.sleeperCount(), 1);
        drainEvents();
        clock.advance(Milliseconds(699));
        QCOMPARE(calls, 0);
        clock.advance(Milliseconds(1));
        QCOMPARE(calls, 1);
        drainEvents();
        clock.advance(std::chrono::seconds(5));
        QCOMPARE(calls, 1);
    }

    // Changes closer together than the debounce, the later ones inside a folder that did not
    // exist when watching began: one call, 0.7 s after the last change.
    void aBurstInANewSubfolderCallsBackOnce()
    {
        QTemporaryDir dir;
        ManualClock clock;
        int calls = 0;
        DirectoryWatcher watcher(
            dir.path(), [&] { ++calls; }, clock);
        const int watchedBefore = watcher.watchCount();
        QDir(dir.path()).mkpath(u"app/dist"_s);
        QTRY_COMPARE(watcher.watchCount(), watchedBefore + 2);
        drainEvents();
        clock.advance(Milliseconds(200));
        test::writeBytes(dir.filePath(u"app/dist/a.mjs"_s), "a");
        drainEvents();
        clock.advance(Milliseconds(150)); // the first batch went out at 300 ms
        test::writeBytes(dir.filePath(u"app/dist/b.mjs"_s), "b");
        drainEvents();
        clock.advance(Milliseconds(699));
        QCOMPARE(calls, 0);
        clock.advance(Milliseconds(1));
        QCOMPARE(calls, 1);
        clock.advance(std::chrono::seconds(5));
        QCOMPARE(calls, 1);
    }

    void droppingTheWatcherCancelsAPendingCall()
    {
        QTemporaryDir dir;
        ManualClock clock;
        int calls = 0;
        auto watcher = std::make_unique<DirectoryWatcher>(
            dir.path(), [&] { ++calls; }, clock);
        test::writeBytes(dir.filePath(u"x"_s), "x");
        QTRY_COMPARE(clock.sleeperCount(), 1);
        clock.advance(Milliseconds(500)); // batch delivered, call pending
        QCOMPARE(clock.sleeperCount(), 1);
        watcher.reset();
        QCOMPARE(clock.sleeperCount(), 0);
        clock.advance(std::chrono::seconds(5));
        QCOMPARE(calls, 0);
    }

    void aRecreatedFolderIsFollowedAgain()
    {
        QTemporaryDir dir;
        ManualClock clock;
        int calls = 0;
        const QString root = dir.filePath(u"metrics"_s);
        DirectoryWatcher watcher(
            root, [&] { ++calls; }, clock);
        const std::function<void()> steps[] = {
            [&] { test::writeBytes(root + u"/plugin/manifest.json"_s, "{}"); },
            [&] { QVERIFY(QDir(root).removeRecursively()); }, [&] { QVERIFY(QDir().mkpath(root)); },
            [&] { test::writeBytes(root + u"/other/manifest.json"_s, "{}"); }, // inside the new folder
        };
        int expected = 0;
        for (const auto& step : steps) {
            step();
            QTRY_COMPARE(clock.sleeperCount(), 1);
            drainEvents();
            clock.advance(Milliseconds(700));
            QCOMPARE(calls, ++expected);
        }
    }

    // A folder moved out of the watched one takes its watches along: what changes there is no
    // change here. The watched folder itself, moved away and back, is followed again.
    void foldersMovedAwayAreLetGo()
    {
        QTemporaryDir dir;
        ManualClock clock;
        int calls = 0;
        const QString root = dir.filePath(u"connectors"_s);
        QDir().mkpath(root + u"/app/dist"_s);
        DirectoryWatcher watcher(
            root, [&] { ++calls; }, clock);
        QCOMPARE(watcher.watchCount(), 3);

        QVERIFY(QDir().rename(root + u"/app"_s, dir.filePath(u"elsewhere"_s)));
        QTRY_COMPARE(watcher.watchCount(), 1);
        drainEvents();
        clock.advance(Milliseconds(700));
        QCOMPARE(calls, 1);
        test::writeBytes(dir.filePath(u"elsewhere/dist/x.mjs"_s), "x");
        drainEvents();
        QCOMPARE(clock.sleeperCount(), 0);

        QVERIFY(QDir().rename(root, dir.filePath(u"parked"_s)));
        QTRY_COMPARE(watcher.watchCount(), 1); // the parent, waiting for the folder
        QVERIFY(QDir().rename(dir.filePath(u"parked"_s), root));
        QTRY_COMPARE(watcher.watchCount(), 1); // the folder again
        drainEvents();
        clock.advance(Milliseconds(700));
        QCOMPARE(calls, 2);
        test::writeBytes(root + u"/new.txt"_s, "x");
        QTRY_COMPARE(clock.sleeperCount(), 1);
        drainEvents();
        clock.advance(Milliseconds(700));
        QCOMPARE(calls, 3);
    }

    // Quiet folders cost nothing: no timer, no socket activity, no wake-up of the event loop.
    void anIdleWatcherWakesNothing()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(u"a/b/c"_s);
        SystemClock clock;
        int calls = 0;
        DirectoryWatcher watcher(
            dir.path(), [&] { ++calls; }, clock);
        QCOMPARE(watcher.watchCount(), 4); // the folder and its three levels
        drainEvents();

        QTimer quit;
        quit.setSingleShot(true);
        EventCounter counter(&quit);
        QCoreApplication::instance()->installEventFilter(&counter);
        int wakeUps = 0;
        const auto connection
            = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [&] { ++wakeUps; });
        QEventLoop loop;
        connect(&quit, &QTimer::timeout, &loop, &QEventLoop::quit);
        quit.start(800);
        loop.exec();
        disconnect(connection);
        QCoreApplication::instance()->removeEventFilter(&counter);
        QVERIFY(wakeUps >= 1); // the quit timer's own: the count does see wake-ups
        QVERIFY2(wakeUps <= 2, qPrintable(u"%1 wake-ups"_s.arg(wakeUps)));
        QCOMPARE(counter.seen, QList<QEvent::Type> {});
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestDirectoryWatcher)
#include "tst_directory_watcher.moc"
