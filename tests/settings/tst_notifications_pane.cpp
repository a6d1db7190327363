/*
 * Drives the notifications pane through its own widgets and checks what comes out at the other
 * end: the stored preferences, the sounds played, the settings sent to the server and the rows
 * shown. Local choices (banners, their duration, the sound) go through the preferences, while
 * sending and quiet hours go through the alert centre and reach the test server as PUT requests.
 * Each test first builds an environment, then a visible pane on top of it. Waiting checks stand
 * where a change lands later, plain ones where the pane must already have followed.
 */
#include "backend/auth_store.h"
#include "coordinator/startup_fixture.h"
#include "core/stores/settings_store.h"
#include "panes/pane_artifacts.h"
#include "settings/notifications/notifications_pane.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

// Lets the conditions travel through a QVariant, which the data table of cadenceStatus needs for
// its column and its fetch. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(bl::EnergyConditions)

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// Shared by the request lookups and the scripted failure, so both mean the same endpoint.
const QString settingsPath = u"v1/notifications/settings"_s;

} // namespace

class TestNotificationsPane : public QObject, StartupFixture {
    Q_OBJECT

    std::unique_ptr<NotificationsPane> makePane(AppEnvironment& env)
    {
        auto pane = std::make_unique<NotificationsPane>(env);
        pane->resize(620, 640);
        // A child of a hidden widget never counts as visible, so without this every isVisible()
        // check for a shown row would fail.
        pane->show();
        return pane;
    }

    void setLocal(AppEnvironment& env, const std::function<void(AppSettings&)>& change)
    {
        env.preferences().updateSettings(change);
    }

    // The last settings the server was sent.
    QJsonObject lastSaved() const
    {
        // With no PUT recorded the result is an empty object, whose numbers read as 0, so callers
        // first wait for the expected number of requests.
        const QList<dev::RecordedRequest> puts = m_server->requests(u"PUT"_s, settingsPath);
        return puts.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(puts.last().body).object();
    }

private slots:
    void init() { setUpEnvironment(); }
    void cleanup()
    {
        // A scripted answer such as the 500 for a failed save must not outlast its test.
        m_server->clearScripts();
        tearDownEnvironment();
    }

    void bannerRowsFollowTheSwitch()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        setLocal(env, [](AppSettings& s) {
            s.alertBannersEnabled = false;
            // With a real sound stored, only the switch can be hiding the sound's detail row; with
            // "None" it would stay hidden after the click too.
            s.alertSound = AlertSound::glass;
        });
        auto pane = makePane(env);
        // Off, and no server settings yet: the one switch alone.
        QVERIFY(!pane->bannersToggle()->isChecked());
        QVERIFY(!pane->hideAfterRow()->isVisible());
        QVERIFY(!pane->soundPicker()->isVisible());
        QVERIFY(!pane->soundDetailRow()->isVisible());
        QVERIFY(!pane->sendToggle()->isVisible());
        QVERIFY(!pane->quietSection()->isVisible());

        pane->bannersToggle()->click();
        QVERIFY(!pane->bannersToggle()->isChecked()); // until the coordinator has it
        QTRY_VERIFY(env.preferences().settings().alertBannersEnabled);
        QVERIFY(pane->bannersToggle()->isChecked());
        QVERIFY(pane->hideAfterRow()->isVisible());
        QVERIFY(pane->soundDetailRow()->isVisible());
    }

    void hideAfterStaysBetweenTwoAndFifteen()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        auto pane = makePane(env);
        QSpinBox* stepper = pane->hideAfter();
        QCOMPARE(stepper->text(), QString::number(env.preferences().settings().alertBannerSeconds) + u"s"_s);
        // Starts at the upper limit, so the step up that follows would give 16 if the range were
        // not kept.
        stepper->setValue(15);
        QTRY_COMPARE(env.preferences().settings().alertBannerSeconds, 15);
        stepper->stepUp();
        // The stored value is 15 already, so a waiting comparison would pass at once. This pause
        // gives a wrong 16 time to arrive.
        QTest::qWait(10);
        QCOMPARE(env.preferences().settings().alertBannerSeconds, 15);
        stepper->setValue(2);
        stepper->stepDown();
        QTRY_COMPARE(env.preferences().settings().alertBannerSeconds, 2);
        QCOMPARE(stepper->text(), u"2s"_s);
    }

    void choosingASoundStoresAndPlaysIt()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        setLocal(env, [](AppSettings& s) {
            s.alertBannersEnabled = true;
            s.alertSound = AlertSound::none;
        });
        auto pane = makePane(env);
        QVERIFY(!pane->soundDetailRow()->isVisible()); // "None": no description, no Play

        QComboBox* picker = pane->soundPicker();
        QCOMPARE(picker->count(), 9);
        QCOMPARE(picker->itemText(0), u"None"_s);
        const int glass = picker->findText(u"Glass"_s);
        picker->setCurrentIndex(glass);
        // Setting the index from code doesn't emit activated(), which Qt keeps for a user's
        // choice, so the test emits it. The sound must then have played once, not once for each of
        // the two steps.
        emit picker->activated(glass);
        QTRY_COMPARE(env.preferences().settings().alertSound, AlertSound::glass);
        QCOMPARE(m_sounds.played, QList { AlertSound::glass });
        QVERIFY(pane->soundDetailRow()->isVisible());
        QCOMPARE(pane->soundDetail()->text(), u"The classic chime. Noticeable."_s);

        // Play plays the stored sound each time; the player cuts the first off.
        pane->playButton()->click();
        pane->playButton()->click();
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(m_sounds.played, (QList { AlertSound::glass, AlertSound::glass, AlertSound::glass }));

        // Choosing "None" stores it and plays nothing audible.
        emit picker->activated(0);
        QTRY_COMPARE(env.preferences().settings().alertSound, AlertSound::none);
        QVERIFY(!pane->soundDetailRow()->isVisible());
        snapshotWidget(*pane, u"notifications_pane_signed_out"_s, pane->palette().color(QPalette::Window));
    }

    void quietHoursOnAndOff()
    {
        AppEnvironment& env = startSignedInWithAlerts();
        AlertSettings settings = env.alertCentre().alertSettings().value_or(AlertSettings());
        // Clears both ends, so the test starts with quiet hours off whatever settings the sign-in
        // brought.
        settings.quietFromMinute.reset();
        settings.quietToMinute.reset();
        CoordinatorTestAccess::setAlertSettings(env, settings);
        auto pane = makePane(env);
        QVERIFY(pane->quietSection()->isVisible());
        QVERIFY(!pane->quietToggle()->isChecked());
        QVERIFY(!pane->quietHoursRows()->isVisible());

        pane->quietToggle()->click();
        QVERIFY(pane->quietToggle()->isChecked()); // published at once
        QVERIFY(pane->quietHoursRows()->isVisible());
        QCOMPARE(pane->fromPicker()->currentText(), u"22:00"_s);
        QCOMPARE(pane->untilPicker()->currentText(), u"08:00"_s);
        QTRY_COMPARE(m_server->requests(u"PUT"_s, settingsPath).size(), 1);
        // Times are minutes since midnight: 22:00 is 22 × 60 = 1320 and 08:00 is 8 × 60 = 480.
        QCOMPARE(lastSaved().value(u"quietFromMinute"_s).toInteger(), 1320);
        QCOMPARE(lastSaved().value(u"quietToMinute"_s).toInteger(), 480);
        // The save carries the revision of the settings it was based on.
        QCOMPARE(lastSaved().value(u"revision"_s).toInteger(), settings.revision);
        QTRY_COMPARE(env.alertCentre().alertSettings()->quietFromMinute, std::optional<qint64>(1320));
        snapshotWidget(*pane, u"notifications_pane"_s, pane->palette().color(QPalette::Window));

        const int seven = pane->untilPicker()->findText(u"07:00"_s);
        emit pane->untilPicker()->activated(seven);
        QTRY_COMPARE(m_server->requests(u"PUT"_s, settingsPath).size(), 2);
        // Changing one end sends both: the start stays at 1320 while the end becomes 7 × 60 = 420.
        QCOMPARE(lastSaved().value(u"quietFromMinute"_s).toInteger(), 1320);
        QCOMPARE(lastSaved().value(u"quietToMinute"_s).toInteger(), 420);

        pane->quietToggle()->click();
        QVERIFY(!pane->quietHoursRows()->isVisible());
        QTRY_COMPARE(m_server->requests(u"PUT"_s, settingsPath).size(), 3);
        // Off leaves the keys out altogether. A 0 would not do, since it is a valid time,
        // midnight.
        QVERIFY(!lastSaved().contains(u"quietFromMinute"_s));
        QVERIFY(!lastSaved().contains(u"quietToMinute"_s));
    }

    void oddQuietHours()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        AlertSettings settings;
        settings.enabled = true;
        settings.quietFromMinute = 1350; // not a whole hour
        settings.quietToMinute = 480;
        CoordinatorTestAccess::setAlertSettings(env, settings);
        auto pane = makePane(env);
        // 1350 is 22:30, which has no entry in the list, so the picker selects nothing instead of
        // showing a nearby hour.
        QCOMPARE(pane->fromPicker()->currentIndex(), -1);
        QCOMPARE(pane->untilPicker()->currentText(), u"08:00"_s);

        // A start without an end: the switch is on, the hours are hidden, and off clears the start.
        settings.quietToMinute.reset();
        CoordinatorTestAccess::setAlertSettings(env, settings);
        QVERIFY(pane->quietToggle()->isChecked());
        QVERIFY(!pane->quietHoursRows()->isVisible());
        pane->quietToggle()->click();
        QCOMPARE(env.alertCentre().alertSettings()->quietFromMinute, std::nullopt);
    }

    void aFailedSaveTurnsTheSwitchBack()
    {
        AppEnvironment& env = startSignedInWithAlerts();
        auto pane = makePane(env);
        // Read from the environment, so the test holds whichever way the switch starts.
        const bool before = env.alertCentre().alertSettings()->enabled;
        QCOMPARE(pane->sendToggle()->isChecked(), before);
        m_server->script(u"PUT"_s, settingsPath, dev::ScriptedAnswer::reply(500));
        QList<bool> shown;
        // Qt calls slots in the order they were connected. Connecting after the pane is built lets
        // a pane that listens to the same signal update its switch before its state is recorded.
        connect(&env.alertCentre(), &AlertCentre::alertSettingsChanged, this,
            [&] { shown.append(pane->sendToggle()->isChecked()); });
        pane->sendToggle()->click();
        // Two changes in this order: the new state shown at once, then the old one back when the
        // save fails.
        QTRY_COMPARE(shown, (QList<bool> { !before, before }));
        QCOMPARE(env.alertCentre().alertsProblem(), std::optional(u"Couldn't save that. Try again."_s));
    }

    void theConnectionsRowSwitchesPanes()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        env.preferences().showPane(SettingsPane::notifications);
        auto pane = makePane(env);
        pane->connectionsButton()->click();
        QCOMPARE(env.preferences().settingsPane(), SettingsPane::connections);
    }

    void cadenceStatus_data()
    {
        QTest::addColumn<EnergyConditions>("conditions");
        QTest::addColumn<QString>("text");
        // Default conditions mean plugged in, awake and online; each later row changes only what
        // its case needs.
        EnergyConditions mains;
        QTest::newRow("plugged in") << mains << u"every 5 minutes · plugged in"_s;
        EnergyConditions lowBattery;
        lowBattery.onBattery = true;
        // On battery at 20 % checking goes on, at 10 minutes instead of 5, and is not paused.
        lowBattery.batteryPercent = 20;
        QTest::newRow("battery at 20 %") << lowBattery << u"every 10 minutes · on battery"_s;
        EnergyConditions asleep;
        asleep.systemAsleep = true;
        QTest::newRow("asleep") << asleep << u"Paused — asleep"_s;
        EnergyConditions offline;
        offline.networkSatisfied = false;
        QTest::newRow("offline") << offline << u"Paused — offline"_s;
        EnergyConditions hot;
        hot.thermalPressure = true;
        QTest::newRow("thermal pressure") << hot << u"Paused to save power"_s;
        EnergyConditions saver;
        saver.lowPowerMode = true;
        QTest::newRow("low power mode") << saver << u"Paused — Low Power Mode"_s;
    }
    void cadenceStatus()
    {
        QFETCH(EnergyConditions, conditions);
        QFETCH(QString, text);
        QCOMPARE(NotificationsPane::alertCadenceStatus(conditions), text);
    }

    void theEnergyRowFollowsTheGate()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        auto pane = makePane(env);
        QCOMPARE(pane->checkingValue()->text(), u"every 5 minutes · plugged in"_s);
        EnergyConditions locked;
        locked.screenLocked = true;
        env.gate().setConditions(locked);
        // Compared without waiting: the row must have changed by the time setConditions() returns.
        QCOMPARE(pane->checkingValue()->text(), u"Paused — the screen is locked"_s);
    }
};

QTEST_MAIN(TestNotificationsPane)
#include "tst_notifications_pane.moc"
