#pragma once

// The application as main() builds it, on a made-up screen and the manual clock, signed in: the
// real window controller, notch content and shell, for tests that go through the real panel.
#include "app/app_delegate.h"
#include "app/window_notch_port.h"
#include "backend/auth_store.h"
#include "coordinator/environment_fixture.h"
#include "notch/window/notch_controller_fixture.h"
#include "platform/app_presence.h"
#include "support/coro.h"

#include <QSignalSpy>
#include <QtTest>

namespace bl::test {

class RunningAppFixture : public EnvironmentFixture {
protected:
    // Call through QVERIFY-aware code: a failed launch marks the test failed.
    void launchApp()
    {
        m_screens.list = { makeScreen(QStringLiteral("eDP-1"), 0, true) };
        AppEnvironment::Dependencies deps = dependencies(serverInfo());
        deps.notch = [this](NotchLayoutModel& layout, const AppSettings& settings) {
            NotchWindowController::Platform platform;
            platform.clock = &m_clock;
            platform.screens = &m_screens;
            platform.sleep = &m_sleep;
            platform.pointerLocation = [] { return QPointF(720, 600); };
            auto port = std::make_unique<WindowNotchPort>(layout, settings, std::move(platform));
            m_notch = port.get();
            return port;
        };
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        run(m_env->auth().saveToken(m_server->issueToken()));
        AppDelegate::Shell shell;
        shell.presence = &m_presence;
        shell.trayAvailable = [] { return false; };
        shell.controller = &m_notch->controller();
        m_delegate = std::make_unique<AppDelegate>(*m_env, std::move(shell));
        QSignalSpy started(m_delegate.get(), &AppDelegate::started);
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(!started.isEmpty() || started.wait(10'000));
    }
    void closeApp()
    {
        m_delegate.reset();
        tearDownEnvironment();
        m_notch = nullptr;
    }

    NotchWindowController& controller() const { return m_notch->controller(); }

    FakeScreens m_screens;
    FakeSleep m_sleep;
    AppPresence m_presence;
    WindowNotchPort* m_notch = nullptr;
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace bl::test
