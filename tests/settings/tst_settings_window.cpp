// The settings window over a coordinator on the development server: the sidebar and its
// selection, the desktop's colour scheme reaching it while open, and the General, Account and
// About panes.
#include "coordinator/dbus_mock.h"
#include "coordinator/environment_fixture.h"
#include "core/stores/app_paths.h"
#include "core/stores/settings_store.h"
#include "panes/pane_artifacts.h"
#include "settings/about_pane.h"
#include "settings/account_pane.h"
#include "settings/apps/apps_pane.h"
#include "settings/common/form_style.h"
#include "settings/general_pane.h"
#include "settings/notifications/notifications_pane.h"
#include "settings/settings_sidebar.h"
#include "settings/settings_window.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"
#include "support/recording_clipboard.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace bl;
using namespace Qt::StringLiterals;

using Rows = QList<std::pair<QString, QString>>;

// Each test calls makeEnvironment() itself, because some first need edited server info and one
// needs no environment at all. The environment, server, browser and clock members come from the
// fixture, so a test must not touch m_env before that call.
class TestSettingsWindow : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

    test::RecordingClipboard m_clipboard;

private slots:
    // Qt Test runs this before every test function and again for every data row, so no row sees
    // settings or sign-in state left by the one before.
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    void sidebarListsDataBeforeApp()
    {
        makeEnvironment();
        SettingsWindow window(*m_env);
        QStringList rows;
        // Headings are items of the same list as the panes, so they count as rows here and in any
        // row number.
        for (int row = 0; row < window.sidebar()->count(); ++row)
            rows.append(window.sidebar()->item(row)->text());
        QCOMPARE(rows,
            (QStringList { u"Data"_s, u"Connections"_s, u"Apps"_s, u"Custom Apps"_s, u"Notifications"_s, u"App"_s,
                u"Account"_s, u"General"_s, u"Updates"_s, u"About"_s }));
        // Row 0 is the "Data" heading. Without the selectable flag it cannot become the current
        // pane.
        QVERIFY(!(window.sidebar()->item(0)->flags() & Qt::ItemIsSelectable));
        QCOMPARE(window.objectName(), u"notch-settings"_s);
    }

    // The window is built first and the pane changed afterwards, once through the coordinator and
    // once through the sidebar, so each side has to follow a live change of the other.
    void selectionFollowsTheCoordinatorBothWays()
    {
        makeEnvironment();
        SettingsWindow window(*m_env);
        // Nothing has been chosen yet, so this pins the pane a fresh environment opens on.
        QCOMPARE(window.shownPane(), SettingsPane::connections);
        QCOMPARE(window.windowTitle(), u"Connections"_s);

        m_env->preferences().showPane(SettingsPane::general);
        QCOMPARE(window.sidebar()->currentItem()->text(), u"General"_s);
        QVERIFY(qobject_cast<GeneralPane*>(window.detail()));
        QCOMPARE(window.windowTitle(), u"General"_s);

        // The row is looked up by its whole text, so the test does not depend on where the pane
        // stands in the list. first() needs a match to exist.
        window.sidebar()->setCurrentRow(
            window.sidebar()->row(window.sidebar()->findItems(u"About"_s, Qt::MatchExactly).first()));
        // Only the sidebar was touched, so the coordinator can have learned of the pane only from
        // the window.
        QCOMPARE(m_env->preferences().settingsPane(), SettingsPane::about);
        QVERIFY(qobject_cast<AboutPane*>(window.detail()));

        // These panes are checked by object name and title instead of by class: it is enough that
        // a real pane, not the placeholder, is shown.
        for (const auto pane :
            { SettingsPane::connections, SettingsPane::apps, SettingsPane::customApps, SettingsPane::updates }) {
            m_env->preferences().showPane(pane);
            QVERIFY(window.detail()->objectName() != u"placeholderPane"_s);
            QCOMPARE(window.windowTitle(), paneTitle(pane));
        }
        m_env->preferences().showPane(SettingsPane::notifications);
        QVERIFY(qobject_cast<NotificationsPane*>(window.detail()));
    }

    // The desktop switches scheme while the window is open: the window and its pane follow at once.
    void aSchemeChangeReachesAnOpenWindow()
    {
        makeEnvironment();
        m_env->preferences().showPane(SettingsPane::general);
        // Declared before the window, so it is destroyed after it and the window never holds a
        // source that is gone.
        FixedColourScheme desktop(ColourScheme::light);
        SettingsWindow window(*m_env);
        window.setColourSchemeSource(desktop);
        window.show();
        // Lightness runs from 0 to 255. The bounds of 180 and 60 tell light from dark with a wide
        // gap, so the exact palette colours may change without breaking the test.
        QVERIFY(window.palette().color(QPalette::Window).lightness() > 180);
        desktop.set(ColourScheme::dark);
        // Taking new colours must not close or hide the window on the user.
        QVERIFY(window.isVisible());
        QCOMPARE(window.colourScheme(), ColourScheme::dark);
        QVERIFY(window.palette().color(QPalette::Window).lightness() < 60);
        // The pane shown was built again in the new colours.
        QVERIFY(window.detail()->palette().color(QPalette::Base).lightness() < 60);
    }

    // The desktop switches scheme by itself while the user types: the text stays, the pane takes the
    // new colours, and it is built afresh when the window is next shown.
    void aSchemeChangeKeepsWhatTheUserTypes()
    {
        makeEnvironment();
        m_env->preferences().showPane(SettingsPane::apps);
        FixedColourScheme desktop(ColourScheme::light);
        SettingsWindow window(*m_env);
        window.setColourSchemeSource(desktop);
        window.show();
        // The QPointer turns null when the field is deleted, which is how the test tells a
        // recoloured pane from a rebuilt one. A plain pointer would dangle after the rebuild
        // below.
        const QPointer<QLineEdit> search = qobject_cast<AppsPane*>(window.detail())->searchField();
        QTest::keyClicks(search, u"weath"_s);
        desktop.set(ColourScheme::dark);
        // Still set, so the very field the user typed in survived. Equal text alone could also
        // come from a new field that was filled again.
        QVERIFY(search);
        QCOMPARE(search->text(), u"weath"_s);
        QVERIFY(window.detail()->palette().color(QPalette::Base).lightness() < 60);
        // Hiding ends the typing, and the next show is the moment when the pane may be replaced.
        window.hide();
        window.show();
        // Null now, so the old pane is really gone, and the field looked up on the next line
        // belongs to its successor.
        QVERIFY(!search);
        QVERIFY(qobject_cast<AppsPane*>(window.detail())->searchField()->text().isEmpty());
    }

    // The portal announces a change on the session bus: the source passes it on, answers the
    // announced scheme from then on, and lets other settings by.
    void thePortalsAnnouncementIsAChange()
    {
        // A bus of its own keeps the real desktop's portal, and its colour scheme, out of the
        // test.
        test::PrivateBus bus;
        if (bus.address().isEmpty())
            QSKIP("no dbus-daemon");
        // The listener and the desktop are separate connections, so the announcement travels over
        // the bus as it would between two processes.
        const QDBusConnection listener = QDBusConnection::connectToBus(bus.address(), u"scheme-listener"_s);
        QDBusConnection desktop = QDBusConnection::connectToBus(bus.address(), u"scheme-desktop"_s);
        QVERIFY(listener.isConnected() && desktop.isConnected());
        {
            // The source lives in an inner block, so it is destroyed before its connection is
            // dropped at the end of the test.
            PortalColourScheme source(listener);
            // Nobody answers yet: no preference.
            QCOMPARE(source.preferred(), std::nullopt);
            // The desktop owns the portal's name but registers no object to answer calls, so a
            // scheme can reach the source only through the announcements below.
            QVERIFY(desktop.registerService(u"org.freedesktop.portal.Desktop"_s));
            int changes = 0;
            connect(&source, &ColourSchemeSource::changed, this, [&changes] { ++changes; });
            const auto announce = [&desktop](const QString& key, uint value) {
                QDBusMessage signal = QDBusMessage::createSignal(
                    u"/org/freedesktop/portal/desktop"_s, u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
                // The QDBusVariant wrapper makes the third argument a D-Bus variant, giving the
                // signature ssv. A bare uint would go out as ssu.
                signal << u"org.freedesktop.appearance"_s << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
                return desktop.send(signal);
            };
            QVERIFY(announce(u"color-scheme"_s, 1u));
            // The signal arrives through the event loop some time after send() returns, so the
            // count is polled instead of read once.
            QTRY_COMPARE(changes, 1);
            QCOMPARE(source.preferred(), std::optional(ColourScheme::dark));
            // The bus keeps the order: once the last one is in, the one between was let by.
            QVERIFY(announce(u"accent-color"_s, 2u));
            QVERIFY(announce(u"color-scheme"_s, 0u));
            // A value of 0 takes the preference back, so the answer returns from dark to none. The
            // poll also waits until the last announcement is in.
            QTRY_COMPARE(source.preferred(), std::nullopt);
            // Three announcements but two changes: 1 made it dark, 0 cleared it, and the accent
            // colour between them counted for nothing.
            QCOMPARE(changes, 2);
        }
        // Qt keeps a named connection until it is removed by name. Left in place, a later
        // connectToBus with the same name would get this old one back.
        QDBusConnection::disconnectFromBus(u"scheme-listener"_s);
        QDBusConnection::disconnectFromBus(u"scheme-desktop"_s);
    }

    // An error message belongs to one showing of the pane: leaving for another pane and coming
    // back must clear it.
    void aPaneShownAgainStartsAfresh()
    {
        makeEnvironment();
        // The pending sign-in cannot be written, so "Sign in…" fails with the pane's own message.
        QVERIFY(QDir().mkpath(AppPaths::pendingAuthFile()));
        // The pane is chosen before the window exists, so the window has to open on it.
        m_env->preferences().showPane(SettingsPane::account);
        SettingsWindow window(*m_env);
        auto* account = qobject_cast<AccountPane*>(window.detail());
        QVERIFY(account);
        account->signInButton()->click();
        // First proves that there is a message to lose. Without this the last check would pass
        // even if sign-in never failed.
        QVERIFY(account->message().has_value());

        m_env->preferences().showPane(SettingsPane::general);
        m_env->preferences().showPane(SettingsPane::account);
        // Looked up again because the pane switch may have deleted the old object, so the earlier
        // pointer must not be used past this point.
        account = qobject_cast<AccountPane*>(window.detail());
        QVERIFY(account);
        QVERIFY(!account->message().has_value());
    }

    // Covers a value inside the range, the stop at the upper end, and a stored value that starts
    // below the range.
    void stepperStepsFromTheShownValueWithinItsRange()
    {
        makeEnvironment();
        GeneralPane pane(*m_env);
        QCOMPARE(pane.openAfter().value->text(), u"0 ms"_s);
        // The stored close delay (0) lies below its stepper's range and shows as it is.
        QCOMPARE(pane.closeAfter().value->text(), u"0 ms"_s);

        // Three clicks take 0 ms to 60 ms, so one step is 20 ms.
        for (int click = 0; click < 3; ++click)
            pane.openAfter().up->click();
        // This reads the settings store, while later checks read the preferences. Between them
        // they show that a click reaches both.
        QCOMPARE(m_env->settingsStore().current().hoverDwellMilliseconds, 60);
        QCOMPARE(pane.openAfter().value->text(), u"60 ms"_s);

        // From 60 ms, 27 clicks reach 600 ms and the other 13 must change nothing; unbounded, 40
        // clicks would give 860 ms.
        for (int click = 0; click < 40; ++click)
            pane.openAfter().up->click();
        QCOMPARE(m_env->preferences().settings().hoverDwellMilliseconds, 600);
        // At the top of the range the button is disabled, and click() on a disabled button does
        // nothing.
        QVERIFY(!pane.openAfter().up->isEnabled());

        // The stored 0 ms is out of range, and one step up lands on 100 ms.
        pane.closeAfter().up->click();
        QCOMPARE(m_env->preferences().settings().collapseDelayMilliseconds, 100);
        // 100 ms is the lower end, so stepping down stays there and does not return to the 0 ms
        // that was stored at first.
        pane.closeAfter().down->click();
        QCOMPARE(m_env->preferences().settings().collapseDelayMilliseconds, 100);
    }

    void togglesWriteTheirOwnFieldOnly()
    {
        makeEnvironment();
        GeneralPane pane(*m_env);
        // Taken before any click, so the checks compare with the opposite of the old value and
        // hold whatever the defaults are.
        const AppSettings before = m_env->preferences().settings();
        pane.showInFullscreen()->click();
        pane.launchAtLogin()->click();
        pane.showMenuBarIcon()->click();

        const AppSettings stored = m_env->settingsStore().current();
        QCOMPARE(stored.showInFullscreen, !before.showInFullscreen);
        QCOMPARE(stored.launchAtLogin, !before.launchAtLogin);
        QCOMPARE(stored.showMenuBarIcon, !before.showMenuBarIcon);
        QCOMPARE(pane.launchAtLogin()->isChecked(), stored.launchAtLogin);
        // Stands for the fields no toggle owns: a toggle that wrote back a stale or default set of
        // settings would show up here.
        QCOMPARE(stored.hoverDwellMilliseconds, before.hoverDwellMilliseconds);
        // The notch takes the new settings with the store.
        QVERIFY(m_port->calls.contains(u"applySettings"_s));
    }

    // Each expected row is a label and its value, with several controls in one row joined by " |
    // ". An empty label marks a row that continues the one above.
    void accountRowsFollowTheSignInState_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<AppEnvironment::SignInState>("signIn");
        QTest::addColumn<Rows>("rows");

        QTest::newRow("signed out") << false << std::optional<QString>() << AppEnvironment::SignInState::idle()
                                    << Rows { { u"Status"_s, u"Signed out"_s }, { u"Sign in"_s, u"Sign in…"_s } };
        QTest::newRow("waiting for the browser")
            << false << std::optional<QString>() << AppEnvironment::SignInState::waiting()
            << Rows { { u"Status"_s, u"Signed out"_s }, { u"Sign in"_s, u"Waiting for browser approval… | Cancel"_s } };
        // A waiting state that carries a URL means that no browser took the page. It adds two rows
        // to plain waiting: the message and the address to copy.
        QTest::newRow("no browser took the page")
            << false << std::optional<QString>()
            << AppEnvironment::SignInState::waiting(QUrl(u"http://127.0.0.1:8787/desktop/auth?state=s"_s))
            << Rows { { u"Status"_s, u"Signed out"_s }, { u"Sign in"_s, u"Waiting for browser approval… | Cancel"_s },
                   { QString(), SignInSession::unopenedSignInPageMessage.toString() },
                   { QString(), u"Copy Address"_s } };
        QTest::newRow("failed") << false << std::optional<QString>()
                                << AppEnvironment::SignInState::failed(
                                       u"Timed out waiting for the browser. Try again."_s)
                                << Rows { { u"Status"_s, u"Signed out"_s }, { u"Sign in"_s, u"Sign in…"_s },
                                       { QString(), u"Timed out waiting for the browser. Try again."_s } };
        // Signed in but with no account yet, there is no address to name, so the row falls back to
        // "Status" and "Signed in".
        QTest::newRow("signed in, account not loaded")
            << true << std::optional<QString>() << AppEnvironment::SignInState::idle()
            << Rows { { u"Status"_s, u"Signed in"_s }, { QString(), u"Sign out…"_s } };
        QTest::newRow("signed in") << true << std::optional<QString>(u"ada@example.com"_s)
                                   << AppEnvironment::SignInState::idle()
                                   << Rows { { u"Signed in as"_s, u"ada@example.com"_s },
                                          { QString(), u"Sign out…"_s } };
    }

    void accountRowsFollowTheSignInState()
    {
        QFETCH(bool, signedIn);
        QFETCH(std::optional<QString>, email);
        QFETCH(AppEnvironment::SignInState, signIn);
        QFETCH(Rows, rows);
        makeEnvironment();
        // The pane follows the coordinator while it is shown.
        AccountPane pane(*m_env, m_clipboard);
        // The state is set after the pane is built, so a pane that read it only once, in its
        // constructor, would fail.
        CoordinatorTestAccess::setIsSignedIn(*m_env, signedIn);
        CoordinatorTestAccess::setSignIn(*m_env, signIn);
        // With no email in the row no account is set at all, which is the "account not loaded"
        // case.
        if (email) {
            AccountUser user;
            user.email = *email;
            CoordinatorTestAccess::setAccount(*m_env, user);
        }
        // The problem row's text follows its symbol, so values are compared by their ends.
        const Rows texts = pane.rows();
        // Compared before the loop, which indexes the pane's rows by the expected count and would
        // run past the end of a shorter list.
        QCOMPARE(texts.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(texts[i].first, rows[i].first);
            QVERIFY2(texts[i].second.endsWith(rows[i].second), qPrintable(texts[i].second));
        }
    }

    // Cancelling goes back to idle and not to a failure, so the pane offers sign-in again with no
    // message.
    void cancellingAWaitingSignInShowsSignInAgain()
    {
        makeEnvironment();
        AccountPane pane(*m_env, m_clipboard);
        CoordinatorTestAccess::setSignIn(*m_env, AppEnvironment::SignInState::waiting());
        QVERIFY(pane.cancelButton());
        pane.cancelButton()->click();
        QCOMPARE(m_env->signInSession().signIn(), AppEnvironment::SignInState::idle());
        QVERIFY(pane.signInButton());
        QVERIFY(!pane.message().has_value());
    }

    void aNewSignInMessageReplacesTheOldOne()
    {
        makeEnvironment();
        AccountPane pane(*m_env, m_clipboard);
        // This failure sits in the coordinator, while the next one comes from the pane's own
        // attempt. The newer one must win although both exist.
        CoordinatorTestAccess::setSignIn(*m_env, AppEnvironment::SignInState::failed(u"older failure"_s));
        // A directory in the place of the file makes writing the pending sign-in fail, so the
        // click fails before any browser is involved.
        QVERIFY(QDir().mkpath(AppPaths::pendingAuthFile()));
        pane.signInButton()->click();
        // Clears the way for the second click, which has to be able to write the file. rmdir
        // removes only an empty directory, so this also shows that nothing was written inside.
        QVERIFY(QDir().rmdir(AppPaths::pendingAuthFile()));
        QVERIFY(pane.message().has_value());
        QVERIFY2(pane.message()->startsWith(u"Could not start sign-in."_s), qPrintable(*pane.message()));

        // A start that works clears the pane's message and the coordinator waits.
        pane.signInButton()->click();
        // waiting() without a URL means the browser accepted the page; the next test compares with
        // waiting(page), where it did not.
        QCOMPARE(m_env->signInSession().signIn(), AppEnvironment::SignInState::waiting());
        QVERIFY(!pane.message().has_value());
    }

    // No browser opened: the pane says so and offers the address, for as long as the sign-in waits.
    void aPageNoBrowserOpenedIsOfferedToCopy()
    {
        makeEnvironment();
        // The fake browser still records the page but refuses it. The sign-in goes on waiting,
        // because the user can open the address by hand.
        m_browser.accepts = false;
        AccountPane pane(*m_env, m_clipboard);
        pane.signInButton()->click();
        QCOMPARE(m_browser.opened.size(), 1);
        const QUrl page = m_browser.opened.constFirst();
        QCOMPARE(m_env->signInSession().signIn(), AppEnvironment::SignInState::waiting(page));
        QCOMPARE(pane.message(), std::optional(SignInSession::unopenedSignInPageMessage.toString()));
        QVERIFY(pane.addressField());
        // The encoded form is shown, with special characters percent-escaped, so the text pastes
        // into a browser as it stands.
        QCOMPARE(pane.addressField()->text(), QString::fromUtf8(page.toEncoded()));
        QVERIFY(pane.addressField()->isReadOnly());
        pane.copyAddressButton()->click();
        // Comparing the whole list also proves that the address was copied exactly once.
        QCOMPARE(m_clipboard.texts, QStringList { QString::fromUtf8(page.toEncoded()) });
        test::saveShot(pane, u"settings-account-no-browser.png"_s);
        // The box sits as far from its card's bottom edge as from its side.
        pane.resize(640, 480);
        pane.show();
        // Layout is settled only once the window is on screen, so geometry measured earlier could
        // be wrong.
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // The field may be nested several widgets deep, so the climb goes on until it meets the
        // card or runs out of parents.
        const QWidget* card = pane.addressField()->parentWidget();
        while (card && !qobject_cast<const FormCard*>(card))
            card = card->parentWidget();
        QVERIFY(card);
        // mapTo needs the card to be an ancestor of the field, which the climb has just
        // established. The box is then in the card's own coordinates.
        const QRect box(pane.addressField()->mapTo(card, QPoint(0, 0)), pane.addressField()->size());
        // QRect::bottom() is the last row inside the box, hence the extra 1. In a card 100 px
        // high, a box at y 60 with height 28 has bottom 87, leaving 100 - 87 - 1 = 12 px below. Up
        // to 2 px of difference from the side is allowed.
        QVERIFY2(qAbs((card->height() - box.bottom() - 1) - box.left()) <= 2,
            qPrintable(u"%1 px below, %2 px beside"_s.arg(card->height() - box.bottom() - 1).arg(box.left())));

        // The address goes with the waiting state, so cancelling removes the field and the message
        // together.
        pane.cancelButton()->click();
        QVERIFY(!pane.addressField());
        QCOMPARE(pane.message(), std::nullopt);
    }

    void signOutIsConfirmedAndDisablesTheButtonWhileItRuns()
    {
        makeEnvironment();
        signIn();
        AccountPane pane(*m_env, m_clipboard);
        pane.signOutButton()->click();
        QVERIFY(pane.confirmation());
        QCOMPARE(pane.confirmation()->text(), u"Sign out of Bright Ledger?"_s);
        // The click has only opened the question; the user stays signed in until it is answered.
        QVERIFY(m_env->signInSession().isSignedIn());

        // Starts the sign-out directly instead of pressing the dialog's button. An open question
        // must close with it, and the box may be deleted or just hidden.
        pane.signOut();
        QVERIFY(!pane.confirmation() || !pane.confirmation()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return !m_env->signInSession().isSignedIn(); }));
        // Waited for separately, because the coordinator can report signed out before the pane has
        // finished its own work.
        QVERIFY(QTest::qWaitFor([&] { return !pane.isSigningOut(); }));
        QVERIFY(pane.signInButton());
    }

    // Return answers the dialog with its safe button, which shows that it has the keyboard.
    void returnInTheSignOutDialogKeepsTheUserSignedIn()
    {
        makeEnvironment();
        signIn();
        m_env->preferences().showPane(SettingsPane::account);
        SettingsWindow window(*m_env);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* account = qobject_cast<AccountPane*>(window.detail());
        QVERIFY(account && account->signOutButton());
        QTest::mouseClick(account->signOutButton(), Qt::LeftButton);
        // Held in a QPointer because the box may be deleted when it closes, and it is looked at
        // again after that.
        const QPointer<QMessageBox> box = account->confirmation();
        QVERIFY(box);
        // Keyboard focus counts only in the active window, so the focus checks have to wait for
        // it.
        QVERIFY(QTest::qWaitForWindowActive(box));
        // The box's keyboard rests on the button Return presses.
        auto* focused = qobject_cast<QPushButton*>(box->focusWidget());
        // On failure this prints the class of the widget that has the focus, or "nothing" if none
        // has.
        QVERIFY2(focused, box->focusWidget() ? box->focusWidget()->metaObject()->className() : "nothing");
        QCOMPARE(focused->text(), u"Cancel"_s);
        // The key goes to the dialog's window and not to a chosen button, so Qt itself decides who
        // gets it, as with a real key press.
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!box || !box->isVisible());
        QVERIFY(account->signOutButton() && account->signOutButton()->isEnabled());
        QVERIFY(m_env->signInSession().isSignedIn());
        // The local state alone would not show a revoke that was sent anyway, so the server's
        // record is checked as well.
        QVERIFY(m_server->requests(u"POST"_s, u"v1/desktop/revoke"_s).isEmpty());
    }

    // A missing version and one that is not a string both show the dash, so a number such as 12 is
    // never printed.
    void aboutShowsTheInstalledVersion_data()
    {
        QTest::addColumn<QJsonValue>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("version") << QJsonValue(u"1.2.3"_s) << u"Version 1.2.3"_s;
        QTest::newRow("none") << QJsonValue() << u"Version —"_s;
        QTest::newRow("not text") << QJsonValue(12) << u"Version —"_s;
    }

    void aboutShowsTheInstalledVersion()
    {
        QFETCH(QJsonValue, version);
        QFETCH(QString, text);
        QJsonObject info = serverInfo();
        // serverInfo() brings a version of its own. It is removed so that the data row alone
        // decides what the pane sees.
        info.remove(u"CFBundleShortVersionString"_s);
        // The "none" row holds a JSON null. Inserting it would test a key with a null value, so
        // the key is left out instead.
        if (!version.isUndefined() && !version.isNull())
            info.insert(u"CFBundleShortVersionString"_s, version);
        makeEnvironment(info);
        AboutPane pane(*m_env);
        QCOMPARE(pane.version()->text(), text);
        QVERIFY(pane.link()->text().contains(u"brightledger.com"_s));
    }
};

// QTEST_MAIN supplies main() with an application object, which widgets need. The .moc include
// after it is required because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
