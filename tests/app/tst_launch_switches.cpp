// The developer switches the shell reads at launch, each on the manual clock: what opens at once,
// nothing before its delay, and exactly what it names once the delay has passed.
#include "app/app_delegate.h"
#include "coordinator/environment_fixture.h"
#include "core/logic/app_catalog.h"
#include "core/stores/app_paths.h"
#include "core/stores/settings_store.h"
#include "notch/model/notch_layout_model.h"
#include "platform/app_presence.h"
#include "settings/settings_window.h"
#include "support/recording_sound_player.h"
#include "updater/latest_manifest.h"
#include "updater/update_controller.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Gives the updater's state a short name for opened() and the final check of the update runs. The
// states are tried one by one, and whatever matches none of them is named "failed".
QString stateName(const UpdateState& state)
{
    if (state.is<UpdateState::Idle>())
        return u"idle"_s;
    if (state.is<UpdateState::Checking>())
        return u"checking"_s;
    if (state.is<UpdateState::UpToDate>())
        return u"upToDate"_s;
    if (state.is<UpdateState::Available>())
        return u"available"_s;
    if (state.is<UpdateState::Downloading>())
        return u"downloading"_s;
    if (state.is<UpdateState::Verifying>())
        return u"verifying"_s;
    if (state.is<UpdateState::ReadyToInstall>())
        return u"readyToInstall"_s;
    if (state.is<UpdateState::Installing>())
        return u"installing"_s;
    // A state added to UpdateState without a branch above would also read as "failed", and would
    // then satisfy the row that expects a failed install.
    return u"failed"_s;
}

} // namespace

// Two data-driven tests share launch(), which starts a shell with a chosen environment, and
// opened(), which turns the visible effects into a list of strings to compare with a row's
// expectation. The clock, server, notch port and environment come from the fixture; the recorders
// for sounds and shares live here.
class TestLaunchSwitches : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

private slots:
    void init()
    {
        setUpEnvironment();
        // One test object serves all rows, so what an earlier row recorded would otherwise turn up
        // in opened() for the next.
        m_sounds.played.clear();
        m_shared.clear();
    }
    void cleanup()
    {
        // The delegate was built on a reference to *m_env, so it has to go before the fixture's
        // teardown.
        m_delegate.reset();
        tearDownEnvironment();
    }

    void eachSwitchOpensWhatItNamesAfterItsDelay_data();
    void eachSwitchOpensWhatItNamesAfterItsDelay();
    void anUpdateRunChecksAndDownloadsWhatIsOffered_data();
    void anUpdateRunChecksAndDownloadsWhatIsOffered();

private:
    // Launches the shell with `switches` ("NAME=value") as its whole environment and waits for
    // the coordinator's start-up.
    AppDelegate& launch(const QStringList& switches)
    {
        AppEnvironment::Dependencies deps = dependencies(serverInfo());
        // The environment gets a bare pointer, so m_sounds has to outlive it; as a member of the
        // test object it does.
        deps.sounds = &m_sounds;
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        AppDelegate::Shell shell;
        shell.presence = &m_presence;
        shell.trayAvailable = [] { return false; };
        // Requests are only recorded, so opened() can compare them with what the tile shows.
        shell.share = [this](const ShareRequest& request) { m_shared.append(request); };
        // Starts from an empty set of variables, so a NOTCH_DEBUG_ switch set in the developer's
        // own terminal cannot change a row's result.
        shell.environment = QProcessEnvironment();
        // Splits at the first "=" only: "NOTCH_DEBUG_ALERTS=int_stripe" gives the name and
        // "int_stripe", and "NOTCH_DEBUG_ALERTS=" gives a variable that is set but empty, which
        // some rows depend on.
        for (const QString& entry : switches)
            shell.environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        m_delegate = std::make_unique<AppDelegate>(*m_env, std::move(shell));
        // The spy has to exist before the launch call, because started may be emitted during it.
        QSignalSpy started(m_delegate.get(), &AppDelegate::started);
        m_delegate->applicationDidFinishLaunching();
        // wait() looks for a further emission, so it runs only if none has come yet. QVERIFY
        // returns without a value, which this function cannot do, hence the lambda: on a timeout
        // the test is marked failed, but launch() still returns the delegate.
        if (started.isEmpty())
            [&] { QVERIFY(started.wait(10'000)); }();
        return *m_delegate;
    }

    // What the switches can open, in one list: the notch's panes and banners, the sounds, the
    // share requests, the settings window and the updater's state with its notice.
    QStringList opened() const
    {
        // Entries are grouped by kind in a fixed order, not by time, and the expected lists must
        // follow it: "browser" comes before "update available" even though the update state was
        // there first.
        QStringList out;
        // Other calls on the port are passed over. For alerts, a focus without a connection reads
        // "focus=none", while one with an empty id reads "focus=" and nothing more; " alert" is
        // added when the focus also names an alert.
        for (const QString& call : m_port->calls) {
            if (call == u"showBrowser"_s)
                out << u"browser"_s;
            else if (call == u"showAlerts"_s)
                out << (m_port->focus ? u"alerts focus="_s + m_port->focus->integrationId.value_or(u"none"_s)
                            + (m_port->focus->alertID ? u" alert"_s : QString())
                                      : u"alerts"_s);
            else if (call.startsWith(u"beginConfiguring "_s))
                out << u"configure "_s + call.section(u' ', 1)
                        + (m_env->layoutModel().isEditing() ? u" while editing"_s : QString());
        }
        for (const test::RecordingNotchPort::Banner& banner : m_port->banners)
            out << u"banner %1 %2 %3"_s.arg(banner.alert.id, banner.staysClosed ? u"closed"_s : u"open"_s)
                       .arg(banner.seconds);
        for (const AlertSound sound : m_sounds.played)
            out << u"sound "_s + rawValue(sound);
        // A request counts as right when its app and state are those of the widget's tile and it
        // carries neither a connection name nor a range. A widget the refresher has no state for
        // is taken as loading. Anything else gets a suffix, so the comparison fails with a
        // readable difference.
        for (const ShareRequest& request : m_shared) {
            const bool asTheTileShows = request.app == AppCatalog::app(request.widget.appId)
                && request.state == m_env->refresher().states().value(request.widget.id, TileState::loading())
                && !request.connectionName && !request.showsRange;
            out << u"share "_s + request.widget.id + (asTheTileShows ? QString() : u" (other request)"_s);
        }
        // Connections is the pane found when no switch is given, so only another one is reported.
        if (m_env->preferences().settingsPane() != SettingsPane::connections)
            out << u"pane "_s + rawValue(m_env->preferences().settingsPane());
        // The window may exist without being shown; only a visible one counts as opened.
        if (const SettingsWindow* window = m_delegate->settingsWindow(); window && window->isVisible())
            out << u"settings "_s + rawValue(window->shownPane());
        if (!m_env->updates().state().is<UpdateState::Idle>())
            out << u"update "_s + stateName(m_env->updates().state());
        if (const std::optional<QString> offer = m_env->notchFeed().notchInputs().availableUpdate)
            out << u"offer "_s + *offer;
        return out;
    }

    test::RecordingSoundPlayer m_sounds;
    AppPresence m_presence;
    QList<ShareRequest> m_shared;
    // Declared after the sounds and presence it is given pointers to, so it is destroyed before
    // them.
    std::unique_ptr<AppDelegate> m_delegate;
};

// Since opened() reports everything so far, whatever a row lists in atOnce is listed again in
// afterDelay.
void TestLaunchSwitches::eachSwitchOpensWhatItNamesAfterItsDelay_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<bool>("allConnected"); // every widget of the layout has its connection
    QTest::addColumn<int>("delay"); // milliseconds
    QTest::addColumn<QStringList>("atOnce");
    QTest::addColumn<QStringList>("afterDelay");

    const QStringList none;
    // Waits as long as the slowest switches below, so an effect without a switch would show.
    QTest::newRow("no switch") << none << false << 3000 << none << none;
    QTest::newRow("browse") << QStringList { u"NOTCH_DEBUG_BROWSE=1"_s } << false << 1000 << none
                            << QStringList { u"browser"_s };
    QTest::newRow("settings") << QStringList { u"NOTCH_DEBUG_SETTINGS=1"_s } << false << 1000 << none
                              << QStringList { u"settings connections"_s };
    QTest::newRow("alerts without focus")
        << QStringList { u"NOTCH_DEBUG_ALERTS=1"_s } << false << 1000 << none << QStringList { u"alerts"_s };
    QTest::newRow("alerts on a connection") << QStringList { u"NOTCH_DEBUG_ALERTS=int_stripe"_s } << false << 1000
                                            << none << QStringList { u"alerts focus=int_stripe"_s };
    // An empty value still opens the alerts, but with a focus whose connection id is empty,
    // whereas "1" gives no focus at all.
    QTest::newRow("alerts, empty value") << QStringList { u"NOTCH_DEBUG_ALERTS="_s } << false << 1000 << none
                                         << QStringList { u"alerts focus="_s };
    // The sample state and the chosen pane are in place at launch; only the window waits for the
    // delay.
    QTest::newRow("update sample with an offer")
        << QStringList { u"NOTCH_DEBUG_UPDATE=downloading"_s } << false << 1000
        << QStringList { u"pane updates"_s, u"update downloading"_s, u"offer 0.4.0"_s }
        << QStringList { u"pane updates"_s, u"settings updates"_s, u"update downloading"_s, u"offer 0.4.0"_s };
    QTest::newRow("update sample without an offer")
        << QStringList { u"NOTCH_DEBUG_UPDATE=uptodate"_s } << false << 1000
        << QStringList { u"pane updates"_s, u"update upToDate"_s }
        << QStringList { u"pane updates"_s, u"settings updates"_s, u"update upToDate"_s };
    // Of the later switches only the browser still opens; banner, share and configure leave no
    // entry. Unlike the other samples, this one neither changes the pane nor opens the settings.
    QTest::newRow("update chip stops the later switches")
        << QStringList { u"NOTCH_DEBUG_UPDATE=chip"_s, u"NOTCH_DEBUG_BANNER=1"_s, u"NOTCH_DEBUG_SHARE=1"_s,
               u"NOTCH_DEBUG_CONFIG=1"_s, u"NOTCH_DEBUG_BROWSE=1"_s }
        << false << 1000 << QStringList { u"update available"_s, u"offer 0.4.0"_s }
        << QStringList { u"browser"_s, u"update available"_s, u"offer 0.4.0"_s };
    QTest::newRow("banner opens") << QStringList { u"NOTCH_DEBUG_BANNER="_s } << false << 1000 << none
                                  << QStringList { u"banner sample_banner open 600"_s, u"sound glass"_s };
    QTest::newRow("banner stays a circle") << QStringList { u"NOTCH_DEBUG_BANNER=circle"_s } << false << 1000 << none
                                           << QStringList { u"banner sample_banner closed 600"_s, u"sound glass"_s };
    QTest::newRow("share the first widget")
        << QStringList { u"NOTCH_DEBUG_SHARE=1"_s } << false << 3000 << none << QStringList { u"share w-1"_s };
    QTest::newRow("share by metric") << QStringList { u"NOTCH_DEBUG_SHARE=revenue"_s } << false << 3000 << none
                                     << QStringList { u"share w-2"_s };
    // With allConnected false, w-2 has no connection, so it is chosen ahead of w-1.
    QTest::newRow("configure the first widget without a connection")
        << QStringList { u"NOTCH_DEBUG_CONFIG=1"_s } << false << 3000 << none
        << QStringList { u"configure w-2 existing"_s };
    QTest::newRow("configure the first widget when all are connected")
        << QStringList { u"NOTCH_DEBUG_CONFIG=1"_s } << true << 3000 << none
        << QStringList { u"configure w-1 existing"_s };
    QTest::newRow("configure by metric") << QStringList { u"NOTCH_DEBUG_CONFIG=stars"_s } << false << 3000 << none
                                         << QStringList { u"configure w-3 existing"_s };
    // Values are matched exactly: "true" is not "1", a trailing blank or a capital letter spoils
    // the match, and an empty value does nothing for share and configure, though it does open
    // alerts and a banner.
    QTest::newRow("values that name nothing") << QStringList { u"NOTCH_DEBUG_BROWSE=true"_s,
        u"NOTCH_DEBUG_SETTINGS=1 "_s, u"NOTCH_DEBUG_UPDATE=Ready"_s, u"NOTCH_DEBUG_SHARE="_s, u"NOTCH_DEBUG_CONFIG="_s }
                                              << false << 3000 << none << none;
    QTest::newRow("metrics no widget shows")
        << QStringList { u"NOTCH_DEBUG_SHARE=visitors"_s, u"NOTCH_DEBUG_CONFIG=visitors"_s } << false << 3000 << none
        << none;
}

void TestLaunchSwitches::eachSwitchOpensWhatItNamesAfterItsDelay()
{
    QFETCH(QStringList, switches);
    QFETCH(bool, allConnected);
    QFETCH(int, delay);
    QFETCH(QStringList, atOnce);
    QFETCH(QStringList, afterDelay);
    // Three widgets with distinct metrics, so a switch can pick one by position, by metric or by
    // its missing connection.
    writeLayout({ test::metricWidget(u"w-1"_s, u"stripe"_s, u"int-1"_s, u"mrr"_s),
        test::metricWidget(u"w-2"_s, u"stripe"_s,
            allConnected ? std::optional<QString>(u"int-2"_s) : std::optional<QString>(), u"revenue"_s),
        test::metricWidget(u"w-3"_s, u"github"_s, u"int-3"_s, u"stars"_s) });
    // Written before the launch, so that the banner rows can expect "sound glass".
    AppSettings settings;
    settings.alertSound = AlertSound::glass;
    SettingsStore::write(settings, AppPaths::settingsFile());

    launch(switches);
    // A configure request ends the grid's editing.
    m_env->layoutModel().setIsEditing(true);
    QCOMPARE(opened(), atOnce);

    // For a delay of 1000 the clock stops at 999, where nothing new may have opened, and the next
    // millisecond reaches 1000. The lists are compared without waiting, so the effects must be
    // there when advance() returns.
    m_clock.advance(Milliseconds(delay - 1));
    QCOMPARE(opened(), atOnce);
    m_clock.advance(Milliseconds(1));
    QCOMPARE(opened(), afterDelay);
    // Nothing further comes later.
    m_clock.advance(AppDelegate::windowSwitchDelay);
    QCOMPARE(opened(), afterDelay);
}

void TestLaunchSwitches::anUpdateRunChecksAndDownloadsWhatIsOffered_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("state");
    QTest::newRow("fetch, a newer build offered") << u"fetch"_s << true << u"readyToInstall"_s;
    // The build served is no archive: the install that follows the download fails.
    QTest::newRow("run, a newer build offered") << u"run"_s << true << u"failed"_s;
    QTest::newRow("run, nothing newer") << u"run"_s << false << u"upToDate"_s;
}

// Runs the updater against the development server: the switch opens the settings after its delay,
// and the check and download then go over the network.
void TestLaunchSwitches::anUpdateRunChecksAndDownloadsWhatIsOffered()
{
    QFETCH(QString, value);
    QFETCH(bool, offered);
    QFETCH(QString, state);
    dev::Release release = m_server->backend().defaultRelease();
    release.version = u"9.0.0"_s;
    release.build = 900;
    release.platform = runningPlatform();
    release.minimumSystemVersion = u"2.0"_s;
    release.filename = u"Brightledger-9.0.0.tar.gz"_s;
    release.artifact = "not a signed build";
    // Without a release the server has nothing to offer, which is how the last row reaches
    // "upToDate".
    m_server->backend().setRelease(offered ? std::optional<dev::Release>(release) : std::nullopt);

    AppDelegate& delegate = launch({ u"NOTCH_DEBUG_UPDATE="_s + value });
    QCOMPARE(m_env->preferences().settingsPane(), SettingsPane::updates);
    QVERIFY(!delegate.settingsWindow());

    m_clock.advance(AppDelegate::switchDelay);
    QVERIFY(delegate.settingsWindow() && delegate.settingsWindow()->isVisible());
    QCOMPARE(delegate.settingsWindow()->shownPane(), SettingsPane::updates);
    // The server's answers arrive in real time, so this runs the event loop instead of moving the
    // manual clock. Available is passed through between check and download, so stopping there
    // would be too early.
    QVERIFY(QTest::qWaitFor(
        [this] {
            const UpdateState& reached = m_env->updates().state();
            return !reached.isBusy() && !reached.is<UpdateState::Available>();
        },
        10'000));

    QVERIFY(!m_server->requests(u"GET"_s, u"v1/updates/latest"_s).isEmpty());
    // Both "fetch" and "run" download an offered build exactly once; they differ in the final
    // state, as "run" goes on to install it.
    QCOMPARE(m_server->requests(u"GET"_s, u"downloads/"_s + release.filename).size(), offered ? 1 : 0);
    QCOMPARE(stateName(m_env->updates().state()), state);
}

// The tests show a settings window, so they need the GUI application that QTEST_MAIN creates.
QTEST_MAIN(TestLaunchSwitches)
#include "tst_launch_switches.moc"
