// The General pane's two switches that reach outside the application, through the settings window
// of a launched shell: "Launch at login" and its XDG autostart entry, "Show a tray icon" and the icon
// with its menu in the desktop's scheme.
#include "app/app_delegate.h"
#include "coordinator/environment_fixture.h"
#include "core/stores/app_paths.h"
#include "core/stores/settings_store.h"
#include "platform/app_presence.h"
#include "platform/autostart.h"
#include "platform/colour_scheme.h"
#include "settings/common/form_style.h"
#include "settings/general_pane.h"
#include "settings/settings_window.h"

#include <QFile>
#include <QMenu>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

// Drives the real settings window with mouse clicks and checks what each click leaves behind: a
// file on disk for one switch, the delegate's status item for the other. Each test first calls
// launch(), which fills m_env and m_delegate, and then generalPaneSwitch(), which relies on both.
// The colour scheme is a member handed to the delegate by pointer, so a test can change it while
// the application runs.
class TestLoginAndTray : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

private slots:
    void init()
    {
        setUpEnvironment();
        // One test object serves all the test functions, and the tray test leaves the scheme
        // light.
        m_scheme.set(ColourScheme::dark);
    }
    void cleanup()
    {
        // The delegate is built on *m_env, so it goes before the fixture takes the environment
        // down.
        m_delegate.reset();
        tearDownEnvironment();
    }

    void launchAtLoginHoldsFromTheFirstStart_data()
    {
        QTest::addColumn<std::optional<bool>>("stored");
        QTest::addColumn<bool>("staleEntry");
        // With nothing stored no settings file is written, and value_or(true) below expects the
        // switch on.
        QTest::newRow("first start, on by default") << std::optional<bool>() << false;
        QTest::newRow("stored off, an entry left behind") << std::optional(false) << true;
    }

    void launchAtLoginHoldsFromTheFirstStart()
    {
        QFETCH(std::optional<bool>, stored);
        QFETCH(bool, staleEntry);
        if (stored) {
            AppSettings settings;
            settings.launchAtLogin = *stored;
            SettingsStore::write(settings, AppPaths::settingsFile());
        }
        // The entry's path does not depend on the executable, so this leaves a file in the very
        // place the launch will look after, naming another program.
        if (staleEntry)
            QCOMPARE(XdgAutostart(u"/old/brightledger"_s).setEnabled(true), std::nullopt);
        const QString executable = u"/opt/brightledger/bin/brightledger"_s;
        XdgAutostart autostart(executable);
        launch(false, &autostart);

        // The switch says what the desktop does at the next login.
        SwitchBox* box = generalPaneSwitch(&GeneralPane::launchAtLogin);
        QVERIFY(box);
        const bool on = stored.value_or(true);
        QCOMPARE(box->isChecked(), on);
        QFile entry(XdgAutostart::entryPath());
        // Nothing has been clicked yet: the first row needs the entry created by now, the second
        // needs the old one gone.
        QCOMPARE(entry.exists(), on);
        if (on) {
            QVERIFY(entry.open(QIODevice::ReadOnly));
            QCOMPARE(entry.readAll(), *XdgAutostart::entry(executable));
        }

        QTest::mouseClick(box, Qt::LeftButton, {}, box->switchRect().center());
        // The click reverses either row: on becomes no file, off becomes a new one.
        QTRY_COMPARE(QFile::exists(XdgAutostart::entryPath()), !on);
        QCOMPARE(box->isChecked(), !on);
    }

    void trayIconFollowsItsSwitchAtOnce()
    {
        launch(true, nullptr);
        QVERIFY(!m_delegate->statusItem());
        SwitchBox* box = generalPaneSwitch(&GeneralPane::showMenuBarIcon);
        QVERIFY(box);

        QTest::mouseClick(box, Qt::LeftButton, {}, box->switchRect().center());
        QTRY_VERIFY(m_delegate->statusItem());
        QVERIFY(m_delegate->statusItem()->isVisible());
        QVERIFY(box->isChecked());
        // Its menu in the desktop's scheme, following a change of it.
        QMenu* menu = m_delegate->statusItem()->contextMenu();
        QVERIFY(menu);
        // Qt polishes a widget when it is first shown, and this menu never is, so it is asked for
        // before the palette is read.
        menu->ensurePolished();
        QVERIFY(menu->palette().color(QPalette::Window).lightness() < 80);
        m_scheme.set(ColourScheme::light);
        // Checked without waiting: the new colours must be in place when set() returns. Lightness
        // runs from 0 to 255.
        QVERIFY(menu->palette().color(QPalette::Window).lightness() > 200);

        QTest::mouseClick(box, Qt::LeftButton, {}, box->switchRect().center());
        QTRY_VERIFY(!m_delegate->statusItem());
        QVERIFY(!box->isChecked());
    }

private:
    // A shell launched as the application launches it, its coordinator started.
    void launch(bool trayAvailable, Autostart* autostart)
    {
        m_env = std::make_unique<AppEnvironment>(dependencies(serverInfo()));
        AppDelegate::Shell shell;
        shell.presence = &m_presence;
        shell.trayAvailable = [trayAvailable] { return trayAvailable; };
        shell.autostart = autostart;
        shell.colourScheme = &m_scheme;
        m_delegate = std::make_unique<AppDelegate>(*m_env, std::move(shell));
        // The spy exists before the launch, so a signal emitted during the call is counted;
        // otherwise the check below waits up to ten seconds.
        QSignalSpy started(m_delegate.get(), &AppDelegate::started);
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(!started.isEmpty() || started.wait(10'000));
    }

    // One of the General pane's switches, in the settings window as the user opens it.
    SwitchBox* generalPaneSwitch(QCheckBox* (GeneralPane::*which)() const)
    {
        m_env->preferences().showPane(SettingsPane::general);
        m_delegate->presentSettings();
        SettingsWindow* window = m_delegate->settingsWindow();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        // Null when the window shows some other pane, which the callers catch with QVERIFY.
        auto* pane = qobject_cast<GeneralPane*>(window->detail());
        return pane ? qobject_cast<SwitchBox*>((pane->*which)()) : nullptr;
    }

    // Declared ahead of m_delegate, these two are destroyed after it, as it was given pointers to
    // them.
    AppPresence m_presence;
    FixedColourScheme m_scheme { ColourScheme::dark };
    std::unique_ptr<AppDelegate> m_delegate;
};

QTEST_MAIN(TestLoginAndTray)
#include "tst_login_and_tray.moc"
