// The Updates pane over a real updater against the development server's update feed: every
// state's rows, the download with its progress and the install into a throwaway install folder.
#include "coordinator/environment_fixture.h"
#include "panes/pane_artifacts.h"
#include "settings/updates/updates_pane.h"
#include "support/coro.h"
#include "support/temp_home.h"
#include "updater/controller_harness.h"

#include <QCheckBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

using Rows = QList<std::pair<QString, QString>>;

// Most tests push states straight into the environment's updater. The last two give the pane a
// controller from a harness instead, so checks, downloads and installs run without touching the
// environment's own.
class TestUpdatesPane : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

    static QUrl assets() { return QUrl(u"https://downloads.example.com/"_s); }
    static QUrl site() { return QUrl(u"https://example.com/"_s); }

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // The first column names a debug state and the second lists the rows it must give. Controls
    // sharing a row are joined by " | ", and a progress bar reads as value/maximum.
    void everyStateShowsItsRows_data()
    {
        QTest::addColumn<QString>("debug");
        QTest::addColumn<Rows>("rows");
        const QString card = u"Version 0.4.0 | 18.4 MB | Release notes"_s;
        // An empty name means that no state is set, so this row checks the pane as it first
        // appears.
        QTest::newRow("idle") << QString() << Rows { { u"Status"_s, u"Check now"_s } };
        QTest::newRow("up to date") << u"uptodate"_s
                                    << Rows { { u"Status"_s, u"Bright Ledger is up to date. | Check now"_s },
                                           { u"Last checked"_s, u"3 minutes ago"_s } };
        QTest::newRow("available") << u"chip"_s << Rows { { u"Available"_s, card }, { u"Download"_s, u"Download"_s } };
        QTest::newRow("downloading") << u"downloading"_s
                                     << Rows { { u"Available"_s, card }, { u"Downloading"_s, u"420/1000"_s } };
        QTest::newRow("verifying") << u"verifying"_s
                                   << Rows { { u"Available"_s, card }, { u"Status"_s, u"Checking the download…"_s } };
        QTest::newRow("ready") << u"ready"_s
                               << Rows { { u"Available"_s, card }, { u"Ready"_s, u"Install and restart"_s },
                                      { QString(),
                                          u"Bright Ledger quits, swaps itself for the new version, and reopens."_s } };
        QTest::newRow("installing") << u"installing"_s
                                    << Rows { { u"Available"_s, card }, { u"Status"_s, u"Installing…"_s } };
        QTest::newRow("failed")
            << u"failed"_s
            << Rows { { QString(), u"The download did not match what the update server described. Try again."_s },
                   { u"Status"_s, u"Try again"_s } };
    }
    void everyStateShowsItsRows()
    {
        QFETCH(QString, debug);
        QFETCH(Rows, rows);
        makeEnvironment();
        UpdatesPane pane(*m_env);
        if (!debug.isEmpty()) {
            // The fixture's clock is passed in so that "3 minutes ago" is measured from the same
            // time the environment uses.
            const std::optional<UpdateState> state
                = updates_pane::debugUpdateState(debug, m_clock.now(), assets(), site());
            QVERIFY(state);
            // Set after the pane is built, so the rows have to follow the change.
            m_env->updates().setState(*state);
        }
        QCOMPARE(pane.updateRows(), rows);
        QCOMPARE(pane.installedText(), u"1.2.3 (45)"_s);
        // Only these two states are saved as pictures; the others are checked by their rows alone.
        if (debug == u"ready"_s || debug == u"failed"_s)
            test::saveShot(pane, u"settings-updates-"_s + debug + u".png"_s);
    }

    void sampleAndDebugValues()
    {
        const LatestManifest sample = updates_pane::sampleLatestManifest(assets(), site());
        // The download address is the assets base with the version folder and file name added, and
        // the notes address is built on the site base in the same way.
        QCOMPARE(sample.url, QUrl(u"https://downloads.example.com/desktop/0.4.0/Brightledger-0.4.0-arm64.dmg"_s));
        QCOMPARE(sample.notes, std::optional(QUrl(u"https://example.com/changelog#v0-4-0"_s)));
        QCOMPARE(updates_pane::byteCount(sample.size), u"18.4 MB"_s);
        // Names must match exactly: a capital letter, an empty string or a trailing space gives no
        // state, not the nearest one.
        for (const QString& value : { u"Ready"_s, QString(), u"ready "_s })
            QVERIFY(!updates_pane::debugUpdateState(value, QDateTime::currentDateTimeUtc(), assets(), site()));
        QCOMPARE(updates_pane::debugUpdateState(u"ready"_s, QDateTime::currentDateTimeUtc(), assets(), site()),
            std::optional(UpdateState::readyToInstall(sample, u"/dev/null"_s)));
    }

    void aMissingBuildShowsTheDash()
    {
        QJsonObject info = serverInfo();
        // The build number is the part in brackets, 45 in the fixture's info. Without it the
        // version stays and only the bracket shows the dash.
        info.remove(u"CFBundleVersion"_s);
        makeEnvironment(info);
        UpdatesPane pane(*m_env);
        QCOMPARE(pane.installedText(), u"1.2.3 (—)"_s);
    }

    void aCardWithoutNotesHasNoLink()
    {
        makeEnvironment();
        UpdatesPane pane(*m_env);
        LatestManifest manifest = updates_pane::sampleLatestManifest(assets(), site());
        // With no notes the card loses its third part, "Release notes", and leaves no separator
        // behind.
        manifest.notes.reset();
        m_env->updates().setState(UpdateState::available(manifest));
        QCOMPARE(pane.updateRows().first(), (std::pair { u"Available"_s, u"Version 0.4.0 | 18.4 MB"_s }));
    }

    void theSwitchWritesTheSetting()
    {
        makeEnvironment();
        UpdatesPane pane(*m_env);
        // The switch starts on, so the single click below turns it off.
        QVERIFY(pane.automaticToggle()->isChecked());
        pane.automaticToggle()->click();
        QTRY_VERIFY(!m_env->preferences().settings().checkForUpdatesAutomatically);
        QVERIFY(!pane.automaticToggle()->isChecked());
        // The setting must also reach the running updater, not just the store.
        QVERIFY(!m_env->updates().automatic());
    }

    void checksDownloadsWithProgressAndInstalls()
    {
        makeEnvironment();
        // Declared before the pane, so the controller outlives the pane that points to it.
        test::ControllerHarness h;
        // The published build 11 is above the harness's own 1.0.0 (10), so the check finds an
        // update.
        const LatestManifest manifest = h.publish(u"1.1.0"_s, 11);
        UpdatesPane pane(*m_env, *h.controller);
        QList<int> progress;
        // Samples the bar at every state change. States that show no bar add nothing, so the list
        // holds download progress only.
        connect(h.controller.get(), &UpdateController::stateChanged, &pane, [&pane, &progress] {
            if (auto* bar = pane.findChild<QProgressBar*>(u"downloadProgress"_s))
                progress.append(bar->value());
        });

        // Has to be registered before the click that causes the message. Qt Test also fails the
        // test if the message never comes, so this checks the version comparison too.
        QTest::ignoreMessage(QtInfoMsg, "1.1.0 (11) is newer than 1.0.0 (10)");
        pane.actionButton()->click();
        // Read with no event loop in between, so the pane must show the check as soon as the
        // button is pressed.
        QCOMPARE(pane.updateRows().first().second, u"Checking for updates…"_s);
        QTRY_COMPARE(h.controller->state(), UpdateState::available(manifest));
        QCOMPARE(pane.updateRows().last(), (std::pair { u"Download"_s, u"Download"_s }));

        pane.actionButton()->click();
        // The download is real work against the server, so it gets 20 seconds instead of the
        // default wait.
        QTRY_VERIFY_WITH_TIMEOUT(h.controller->state().is<UpdateState::ReadyToInstall>(), 20'000);
        // At least two samples show that progress came in steps and not as one jump to the end.
        QVERIFY2(progress.size() >= 2, qPrintable(u"%1 progress steps"_s.arg(progress.size())));
        QCOMPARE(progress.last(), 1000);
        // The bar may stand still but must not run backwards; 1000, checked above, is its full
        // mark.
        QVERIFY(std::ranges::is_sorted(progress));
        QCOMPARE(pane.actionButton()->text(), u"Install and restart"_s);

        QTest::ignoreMessage(QtInfoMsg, "installing 1.1.0");
        pane.actionButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(h.controller->state().is<UpdateState::Installing>(), 20'000);
        // The harness counts the request to quit, so the test process itself keeps running.
        QTRY_COMPARE(h.terminated, 1);
        QCOMPARE(pane.updateRows().last(), (std::pair { u"Status"_s, u"Installing…"_s }));
        // The new version was unpacked into a staged entry in the download folder, and it is still
        // there after the request to quit.
        QVERIFY(!test::entriesOf(h.downloads()).filter(u"staged-"_s).isEmpty());
    }

    void tryAgainLeavesTheFailureAtOnce()
    {
        makeEnvironment();
        test::ControllerHarness h;
        UpdatesPane pane(*m_env, *h.controller);
        h.controller->setState(UpdateState::failed(u"Broken."_s));
        // Drops the failure recorded by setState above, so index 0 is the first state after the
        // click.
        h.states.clear();
        pane.actionButton()->click();
        // Passing through idle shows that the failure is dropped before the new check starts.
        // value() gives a default state for a missing index, where at() would stop the test.
        QCOMPARE(h.states.value(0), UpdateState::idle());
        QCOMPARE(h.states.value(1), UpdateState::checking());
        QCOMPARE(pane.updateRows(), (Rows { { u"Status"_s, u"Checking for updates…"_s } }));
        // Lets the check finish before the pane and the harness are destroyed.
        QTRY_VERIFY(!h.controller->state().is<UpdateState::Checking>());
    }
};

QTEST_MAIN(TestUpdatesPane)
#include "tst_updates_pane.moc"
