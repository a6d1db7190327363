// Bright Ledger: the panel at the top of the screen, its settings window and its tray icon. A
// second launch hands its arguments (the browser's brightledger: URLs) to the running one.
#include "app/alert_sounds.h"
#include "app/app_delegate.h"
#include "app/window_notch_port.h"
#include "coordinator/activity_gate.h"
#include "coordinator/environment/app_environment.h"
#include "platform/app_presence.h"
#include "platform/autostart.h"
#include "platform/fonts.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/sound_player.h"
#include "platform/reduce_motion.h"
#include "platform/screen_source.h"
#include "platform/single_instance.h"
#include "platform/sleep_watcher.h"
#include "share/window/share_window.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
Q_LOGGING_CATEGORY(lcMain, "brightledger.app")

// The panel needs X11's input shapes and window placement: a Wayland session runs us on XWayland.
void preferX11()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

// The session ends us with SIGTERM (Ctrl-C with SIGINT): both quit through the event loop, so the
// pending settings and inbox changes are written. A handler can only reach the loop through a
// descriptor it knows without arguments; blocking the signals instead would leak the mask into
// every program we start (the browser among them).
int quitSignalWriter = -1;

void onQuitSignal(int)
{
    const char byte = 1;
    (void)!write(quitSignalWriter, &byte, 1);
}

// The reading end, or -1 when the signals keep their default action.
int catchQuitSignals()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    quitSignalWriter = ends[1];
    struct sigaction action { };
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return ends[0];
}

bool hasVisibleWindow()
{
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow() && !(window->windowFlags() & Qt::Tool))
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    preferX11();
    const int quitSignals = catchQuitSignals();
    QApplication app(argc, argv);
    std::unique_ptr<QSocketNotifier> quitNotifier;
    if (quitSignals >= 0) {
        quitNotifier = std::make_unique<QSocketNotifier>(quitSignals, QSocketNotifier::Read);
        QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, &app, [quitSignals] {
            char bytes[16];
            while (read(quitSignals, bytes, sizeof bytes) > 0) { }
            QCoreApplication::quit();
        });
    }
    QApplication::setApplicationName(u"Bright Ledger"_s);
    QApplication::setDesktopFileName(u"brightledger"_s);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(bl::Fonts::system(13));

    const QStringList arguments = QApplication::arguments().mid(1);
    std::unique_ptr<bl::SingleInstance> instance;
    if (const auto folder = bl::SingleInstance::socketFolder()) {
        instance = std::make_unique<bl::SingleInstance>(*folder);
        switch (instance->claim(arguments)) {
        case bl::SingleInstance::Claim::forwarded:
            return 0;
        case bl::SingleInstance::Claim::failed:
            // Better two instances than none: this one runs without taking later launches.
            qCWarning(lcMain) << "another instance holds the launch socket without answering";
            break;
        case bl::SingleInstance::Claim::primary:
            break;
        }
    } else {
        qCWarning(lcMain).noquote() << "no launch socket:" << folder.error();
    }

    bl::SystemClock clock;
    QNetworkAccessManager session;
    bl::SystemScreenSource screens;
    bl::LogindSleepWatcher sleep;
    bl::ReduceMotion reduceMotion;
    bl::AppPresence presence;
    bl::XdgAutostart autostart(QApplication::applicationFilePath());
    bl::SoundThemePlayer soundTheme;
    bl::ThemeAlertSoundPlayer sounds(soundTheme);

    bl::WindowNotchPort* port = nullptr;
    bl::AppEnvironment::Dependencies dependencies;
    dependencies.clock = &clock;
    dependencies.session = &session;
    dependencies.activity = bl::ActivitySources::system(&sleep);
    dependencies.sounds = &sounds;
    dependencies.notch = [&](bl::NotchLayoutModel& layout, const bl::AppSettings& settings) {
        bl::NotchWindowController::Platform platform;
        platform.clock = &clock;
        platform.screens = &screens;
        platform.sleep = &sleep;
        platform.reduceMotion = &reduceMotion;
        auto made = std::make_unique<bl::WindowNotchPort>(layout, settings, std::move(platform));
        port = made.get();
        return made;
    };
    bl::AppEnvironment env(std::move(dependencies));

    bl::AppDelegate::Shell shell;
    shell.presence = &presence;
    shell.controller = &port->controller();
    shell.autostart = &autostart;
    bl::SystemClipboard clipboard;
    bl::DesktopFileDialogs dialogs;
    bl::ShareWindowController shareWindows(
        presence, clipboard, dialogs, clock, [port] { port->controller().unpinAndCollapse(); });
    shareWindows.setReduceMotion(&reduceMotion);
    shell.share = [&shareWindows](const bl::ShareRequest& request) { shareWindows.showShareWindow(request); };
    bl::AppDelegate delegate(env, std::move(shell));
    shareWindows.setWindowActions(delegate.windowActions());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &bl::AppDelegate::applicationWillTerminate);
    if (instance) {
        QObject::connect(
            instance.get(), &bl::SingleInstance::launched, &delegate, [&delegate](const QList<QUrl>& urls) {
                if (urls.isEmpty())
                    delegate.applicationShouldHandleReopen(hasVisibleWindow());
                else
                    delegate.routeOpenedURLs(urls);
            });
    }

    delegate.applicationDidFinishLaunching();
    // This launch's own URLs, as the desktop hands them to a first launch.
    if (const QList<QUrl> urls = bl::appURLs(arguments); !urls.isEmpty())
        delegate.routeOpenedURLs(urls);
    return QApplication::exec();
}
