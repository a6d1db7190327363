// The settings window's controls as drawn light and dark at scale 1 and 2, in each of their states
// (written as images for a person to look at): switches on and off stand out from their card.
#include "coordinator/environment_fixture.h"
#include "settings/general_pane.h"
#include "settings/settings_window.h"
#include "settings_look_rules.h"
#include "support/image_probe.h"

#include <QtTest>

#include <optional>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace bl::settings_look;

// Puts the general settings pane in a real window, turns three of its settings on and then off,
// and fails if switchFaults names anything in the picture. Each scheme and scale row starts from a
// new environment, and windowIn() then builds a window that takes its colours from a fixed scheme.
// Both halves of a row share that window, so the off picture also covers the change from on.
class TestControlsLook : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

private slots:
    void init() { setUpEnvironment(); }
    void cleanup()
    {
        // The window goes first: it was built on the environment and given the scheme object by
        // reference.
        m_window.reset();
        m_desktop.reset();
        tearDownEnvironment();
    }

    void switchesStandOutOnAndOff_data() { addSchemeAndScaleRows(); }
    void switchesStandOutOnAndOff()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        makeEnvironment();
        m_env->preferences().showPane(SettingsPane::general);
        SettingsWindow& window = windowIn(scheme);
        // A pointer resting over a switch could change how it is drawn, so it is parked in the
        // screen's corner.
        QCursor::setPos(0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const bool on : { true, false }) {
            m_env->preferences().updateSettings([on](AppSettings& s) {
                s.launchAtLogin = on;
                s.showMenuBarIcon = on;
                s.showInFullscreen = on;
            });
            auto* pane = qobject_cast<GeneralPane*>(window.detail());
            QVERIFY(pane);
            QCOMPARE(pane->showMenuBarIcon()->isChecked(), on);
            const QImage image = drawn(window, scale);
            const QString name = lookName(on ? u"settings-switches-on"_s : u"settings-switches-off"_s, scheme, scale);
            // Saved before the check, so a failing row still leaves its picture to look at.
            test::saveArtifact(image, name);
            const QStringList faults = switchFaults(image, window, pane);
            QVERIFY2(faults.isEmpty(), qPrintable(name + u": "_s + faults.join(u"; "_s)));
        }
    }

private:
    SettingsWindow& windowIn(ColourScheme scheme)
    {
        m_desktop.emplace(scheme);
        m_window.emplace(*m_env);
        m_window->setColourSchemeSource(*m_desktop);
        return *m_window;
    }

    std::optional<FixedColourScheme> m_desktop;
    std::optional<SettingsWindow> m_window;
};

QTEST_MAIN(TestControlsLook)
#include "tst_controls_look.moc"
