// The built application, started as the desktop starts it, against the development server: a
// real X server (Xvfb), a real keyring (gnome-keyring in a private session bus), a browser played
// by this test, and the second launch that brings the browser's URL back.
#include "core/logic/grid_packer.h"
#include "core/records/widget.h"
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "devserver/dev_server.h"
#include "support/coro.h"
#include "support/image_probe.h"
#include "support/temp_home.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <optional>
#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

bool isX11() { return QGuiApplication::platformName() == u"xcb"_s; }

// Window 0 stands for the whole screen, so the picture includes the windows of the application's
// own process.
QImage screenshot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

void save(const QImage& image, const QString& name) { QVERIFY(image.save(QDir(test::artifactsDir()).filePath(name))); }

// The blue of the prompt's "Sign in" button: its centre in the top strip of the screen.
std::optional<QPoint> signInButton(const QImage& shot)
{
    // Sums of the matching pixels' coordinates; divided by their count they give the centre. For
    // columns 10, 11 and 12 that is 33 / 3 = 11.
    qint64 x = 0;
    qint64 y = 0;
    qint64 count = 0;
    for (int row = 0; row < std::min(shot.height(), 500); ++row) {
        for (int column = 0; column < shot.width(); ++column) {
            const QColor c = shot.pixelColor(column, row);
            // A strong blue with little red and medium green: (20, 120, 240) matches, while the
            // light backdrop #d8dce3, which is (216, 220, 227), fails on red and green.
            if (c.blue() > 200 && c.red() < 60 && c.green() > 90 && c.green() < 160) {
                x += column;
                y += row;
                ++count;
            }
        }
    }
    // A few stray blue pixels must not pass for a button, since the caller clicks on the point
    // returned.
    if (count < 200)
        return std::nullopt;
    return QPoint(int(x / count), int(y / count));
}

// Gives the trimmed standard output. A program that cannot start gives an empty string, and the
// exit code is not looked at, so callers judge by the text alone.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool windowNamed(const QString& title)
{
    // The search prints one id per matching window and nothing without a match. The anchors demand
    // the whole title: "General" does not match "General settings".
    return !run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^%1$"_s.arg(title) }).isEmpty();
}

} // namespace

// The tests run in the order declared and build on each other. The first starts m_app and signs
// in, the second uses it while it runs, and the third changes a setting and stops it. The last
// starts a process of its own in a different environment. Running the second or third alone fails
// at its first check, because m_app is not running.
class TestAppEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInThroughTheBrowserShowsTheServersFigures();
    void settingsURLOpensThePaneItNames();
    void quittingRightAfterASettingsChangeKeepsIt();
    void secondLaunchWithoutRuntimeFolder();

private:
    QProcessEnvironment appEnvironment() const;
    // Starts the application; waits until it listens for later launches.
    void startApp(QProcess& app, const QProcessEnvironment& environment, const QString& socket);
    // A second launch with `argument`: it must hand it over and exit at once.
    void secondLaunch(const QString& argument, const QProcessEnvironment& environment);
    void stop(QProcess& app);
    QString appExecutable() const { return m_home->file(u"prefix/bin/brightledger"_s); }
    QString runtimeSocket() const { return m_home->file(u"runtime/brightledger/instance"_s); }

    // Declared first and so destroyed last: the processes that work in its folders are gone before
    // it is.
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<QProcess> m_keyring;
    std::unique_ptr<dev::DevServer> m_server;
    std::unique_ptr<QWidget> m_backdrop;
    QProcess m_app;
};

void TestAppEndToEnd::initTestCase()
{
    if (!isX11())
        QSKIP("needs an X server (runs under xvfb-run)");
    const QString daemon = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
    QVERIFY2(!daemon.isEmpty(), "gnome-keyring-daemon is not installed (scripts/setup installs it)");
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
    auto* bus = QDBusConnection::sessionBus().interface();
    // With another keyring on the bus, the wait for this name further down would pass at once and
    // the token would go into that keyring.
    QVERIFY2(!bus->isServiceRegistered(u"org.freedesktop.secrets"_s).value(), "a keyring already runs on this bus");

    m_home = std::make_unique<test::TempHome>();
    const QString runtime = m_home->file(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime));
    // The XDG rules want the runtime folder open to its owner alone, which mkpath does not see to.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set in this process, so that the keyring daemon and the environment copied in
    // appEnvironment() both inherit it. It must come before either is started.
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // In the foreground the daemon stays this process's child, so cleanup can end it. With the
    // unlock option it reads the password from its standard input.
    m_keyring->start(daemon, { u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s });
    QVERIFY(m_keyring->waitForStarted(10'000));
    m_keyring->write("\n"); // an empty password makes the login keyring
    m_keyring->closeWriteChannel();
    // A started process is not yet a serving one; the application can store its token only once
    // the name is on the bus.
    QVERIFY(QTest::qWaitFor([bus] { return bus->isServiceRegistered(u"org.freedesktop.secrets"_s).value(); }, 20'000));

    m_server = std::make_unique<dev::DevServer>(dev::DevServerOptions { 1, QDateTime::currentDateTimeUtc() });
    // Port 0 lets the system pick a free port; baseUrl() below tells which one it became.
    QVERIFY(m_server->listen(0));

    // An install tree of our own: the executable beside the Info.json that names the server.
    QVERIFY(QDir().mkpath(m_home->file(u"prefix/bin"_s)));
    QVERIFY(QDir().mkpath(m_home->file(u"prefix/share/brightledger"_s)));
    // The copy keeps the permissions of the built file, so it can be executed.
    QVERIFY(QFile::copy(QStringLiteral(BL_APP_EXECUTABLE), appExecutable()));
    const QString base = m_server->baseUrl().toString();
    QFile info(m_home->file(u"prefix/share/brightledger/Info.json"_s));
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(
        QJsonDocument(QJsonObject { { u"CFBundleShortVersionString"_s, u"1.2.3"_s }, { u"CFBundleVersion"_s, u"7"_s },
                          { u"BLAPIBaseURL"_s, base }, { u"BLAssetsBaseURL"_s, base }, { u"BLAppBaseURL"_s, base } })
            .toJson());
    info.close();

    // A few tiles of the server's working connections, so signing in has figures to show.
    NotchLayout layout;
    for (const dev::Integration& connection : m_server->backend().integrationList()) {
        // Connections in trouble or without a metric are passed over, as are all further ones once
        // there are four tiles.
        if (connection.status != u"ok"_s || connection.enabledMetrics.isEmpty() || layout.widgets.size() == 4)
            continue;
        NotchWidget widget;
        // The size is read before the append, so the ids run from tile-0 to tile-3.
        widget.id = u"tile-%1"_s.arg(layout.widgets.size());
        widget.appId = connection.provider;
        widget.integrationId = connection.id;
        widget.metric = connection.enabledMetrics.first();
        widget.size = WidgetSize::oneByOne;
        layout.widgets.append(widget);
    }
    QCOMPARE(layout.widgets.size(), 4);
    QVERIFY(QDir().mkpath(QFileInfo(AppPaths::layoutFile()).path()));
    QFile layoutFile(AppPaths::layoutFile());
    QVERIFY(layoutFile.open(QIODevice::WriteOnly));
    // The loop above sets no grid positions, so the layout goes through repack before it is
    // written.
    layoutFile.write(QJsonDocument(GridPacker::repack(layout).toJson()).toJson());
    layoutFile.close();

    // The browser: xdg-open hands it the page, and it notes the address for this test to fetch.
    QFile browser(m_home->file(u"browser"_s));
    QVERIFY(browser.open(QIODevice::WriteOnly));
    // Appends its first argument to browser.log in the script's own folder, one address per line.
    browser.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/browser.log\"\n");
    browser.close();
    // A newly written file has no execute permission, and without it the script could not be
    // started.
    browser.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A light desktop behind the dark panel, so its outline shows in the screenshots.
    m_backdrop = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    // Keeps the backdrop from taking the keyboard focus when it is shown.
    m_backdrop->setAttribute(Qt::WA_ShowWithoutActivating);
    m_backdrop->setStyleSheet(u"background: #d8dce3;"_s);
    m_backdrop->setGeometry(QGuiApplication::primaryScreen()->geometry());
    m_backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
}

void TestAppEndToEnd::cleanupTestCase()
{
    stop(m_app);
    m_backdrop.reset();
    // The pointer is still null when setup was skipped or failed before making the keyring.
    if (m_keyring && m_keyring->state() != QProcess::NotRunning) {
        m_keyring->terminate();
        if (!m_keyring->waitForFinished(5'000))
            m_keyring->kill();
    }
}

QProcessEnvironment TestAppEndToEnd::appEnvironment() const
{
    // Read afresh on each call, so it includes the runtime folder set during setup as well as the
    // session bus address.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"BROWSER"_s, m_home->file(u"browser"_s));
    // Screenshots and xdotool work on the X server, so the application has to open its windows
    // there too.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // The sanitizer's leak report at exit is for the suite's own tests, not this process.
    environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    return environment;
}

void TestAppEndToEnd::startApp(QProcess& app, const QProcessEnvironment& environment, const QString& socket)
{
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(appExecutable(), {});
    QVERIFY2(app.waitForStarted(10'000), qPrintable(app.errorString()));
    // The wait also ends when the process dies, so an early crash shows up in the state check
    // below at once instead of after 30 seconds.
    QVERIFY2(QTest::qWaitFor([&] { return QFileInfo(socket).exists() || app.state() == QProcess::NotRunning; }, 30'000),
        "the application does not listen for later launches");
    QCOMPARE(app.state(), QProcess::Running);
}

void TestAppEndToEnd::secondLaunch(const QString& argument, const QProcessEnvironment& environment)
{
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(appExecutable(), { argument });
    QVERIFY2(second.waitForFinished(15'000), "the second launch did not exit");
    // Checked ahead of the exit code, which has no meaning after a crash.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
}

// Asks the process to end and kills it only after 15 seconds. A killed process reports a crash
// exit, which is how a caller can tell that it did not quit by itself. The last wait collects a
// killed process; after a normal end there is nothing left to wait for.
void TestAppEndToEnd::stop(QProcess& app)
{
    if (app.state() == QProcess::NotRunning)
        return;
    app.terminate();
    if (!app.waitForFinished(15'000))
        app.kill();
    app.waitForFinished(5'000);
}

void TestAppEndToEnd::signInThroughTheBrowserShowsTheServersFigures()
{
    startApp(m_app, appEnvironment(), runtimeSocket());

    // Signed out, the panel opens on its own with the sign-in prompt.
    std::optional<QPoint> button;
    // The lambda stores each result, so after the wait button holds the position found in the last
    // screenshot.
    QVERIFY2(QTest::qWaitFor([&] { return (button = signInButton(screenshot())).has_value(); }, 30'000),
        "no sign-in prompt");
    QTest::qWait(600); // the panel's opening spring settles
    const QImage signedOut = screenshot();
    // The cut is 1000 pixels wide from column 460, so its middle is column 960, the centre of a
    // screen 1920 wide.
    save(signedOut.copy(460, 0, 1000, 520), u"app_signed_out.png"_s);

    run(u"xdotool"_s,
        { u"mousemove"_s, QString::number(button->x()), QString::number(button->y()), u"click"_s, u"1"_s });
    QFile browserLog(m_home->file(u"browser.log"_s));
    // The shell creates the log before echo writes to it, so existence alone could mean an empty
    // file.
    QVERIFY2(QTest::qWaitFor([&] { return browserLog.exists() && browserLog.size() > 0; }, 15'000),
        "the sign-in page was not opened in the browser");
    QVERIFY(browserLog.open(QIODevice::ReadOnly));
    const QUrl page(QString::fromUtf8(browserLog.readAll()).trimmed());
    QCOMPARE(page.path(), u"/desktop/auth"_s);

    // The browser: the page, then its Approve link, whose answer redirects to our scheme.
    QNetworkAccessManager web;
    // The approval redirects to the application's own scheme, which the network manager cannot
    // follow. The test needs the Location header itself.
    web.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(web.get(QNetworkRequest(page)));
    // The wait runs the event loop, without which the reply would not make progress.
    QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10'000));
    const QString html = QString::fromUtf8(reply->readAll());
    const QRegularExpressionMatch approve = QRegularExpression(u"id=\"approve\" href=\"([^\"]+)\""_s).match(html);
    QVERIFY2(approve.hasMatch(), qPrintable(html));
    // In HTML an ampersand inside a link is escaped: "?a=1&amp;b=2" has to become "?a=1&b=2"
    // before it is a usable query. Resolving against the page also allows for a relative link.
    const QUrl approveURL = page.resolved(QUrl(approve.captured(1).replace(u"&amp;"_s, u"&"_s)));
    reply.reset(web.get(QNetworkRequest(approveURL)));
    QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10'000));
    const QString callback = QString::fromUtf8(reply->rawHeader("Location"));
    QVERIFY2(callback.startsWith(u"brightledger://auth"_s), qPrintable(callback));

    secondLaunch(callback, appEnvironment());

    // The token is in the keyring, the server takes it, and the tiles ask for their figures.
    QVERIFY2(QTest::qWaitFor([&] { return !m_server->requests(u"POST"_s, u"v1/metrics/batch"_s).isEmpty(); }, 30'000),
        "no figures were asked for after signing in");
    KeychainSecretStore keyring(AppPaths::bundleIdentifier.toString());
    const std::optional<QString> token = test::run(keyring.read(SecretKey::deviceToken()));
    QVERIFY(token.has_value());
    const auto batches = m_server->requests(u"POST"_s, u"v1/metrics/batch"_s);
    // Ties both ends together: the token read back from the keyring is the one the application
    // sent with its latest batch.
    QCOMPARE(QString::fromUtf8(batches.constLast().header("Authorization")), u"Bearer "_s + *token);

    // The prompt gives way to the tiles.
    QVERIFY2(QTest::qWaitFor([&] { return !signInButton(screenshot()).has_value(); }, 20'000),
        "the sign-in prompt stayed after signing in");
    QTest::qWait(2'000); // the figures replace the loading tiles
    const QImage signedIn = screenshot();
    save(signedIn.copy(460, 0, 1000, 520), u"app_signed_in.png"_s);
}

void TestAppEndToEnd::settingsURLOpensThePaneItNames()
{
    QCOMPARE(m_app.state(), QProcess::Running);
    // The name in the URL and the window title differ: "alerts" opens the pane titled
    // "Notifications".
    secondLaunch(u"brightledger://settings/alerts"_s, appEnvironment());
    QVERIFY2(QTest::qWaitFor([] { return windowNamed(u"Notifications"_s); }, 15'000),
        "no settings window on the Notifications pane");
    QTest::qWait(300);
    save(screenshot(), u"app_settings_alerts.png"_s);
}

void TestAppEndToEnd::quittingRightAfterASettingsChangeKeepsIt()
{
    QCOMPARE(m_app.state(), QProcess::Running);
    secondLaunch(u"brightledger://settings/general"_s, appEnvironment());
    QVERIFY(QTest::qWaitFor([] { return windowNamed(u"General"_s); }, 15'000));
    // The id is needed to aim focus and keys at this window. With several matches there is one id
    // per line, and the first is taken.
    const QString window
        = run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^General$"_s }).split(u'\n').first();
    // "Launch at login" comes right after the sidebar in the focus chain; the default is on.
    run(u"xdotool"_s, { u"windowfocus"_s, u"--sync"_s, window });
    QTest::qWait(300); // a loaded machine delivers the focus change late
    // Tab moves from the sidebar to the switch and space flips it from on to off, the false
    // expected at the end.
    run(u"xdotool"_s, { u"key"_s, u"--delay"_s, u"100"_s, u"--window"_s, window, u"Tab"_s, u"space"_s });
    QTest::qWait(100); // well inside the store's half-second save delay
    // The stop begins before the delayed save is due, so the change can reach the file only if
    // quitting writes it.
    stop(m_app);
    QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);

    QFile file(m_home->file(u"support/settings.json"_s));
    QVERIFY2(file.open(QIODevice::ReadOnly), "no settings file was written on quit");
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    // A missing key gives an undefined value, which is not equal to false, so this also fails when
    // the setting was not written.
    QCOMPARE(settings.value(u"launchAtLogin"_s), QJsonValue(false));
}

void TestAppEndToEnd::secondLaunchWithoutRuntimeFolder()
{
    QProcessEnvironment environment = appEnvironment();
    // Without this variable the socket is expected in a per-user folder under the temporary one.
    // TMPDIR moves that into the test's home.
    environment.remove(u"XDG_RUNTIME_DIR"_s);
    const QString temp = m_home->file(u"tmp"_s);
    QVERIFY(QDir().mkpath(temp));
    environment.insert(u"TMPDIR"_s, temp);
    // For user id 1000 this ends in "brightledger-1000/instance".
    const QString socket = QDir(temp).filePath(u"brightledger-%1/instance"_s.arg(::getuid()));

    QProcess app;
    startApp(app, environment, socket);
    // Needs the same environment as the first process, since the place of the socket depends on
    // it.
    secondLaunch(u"brightledger://settings/about"_s, environment);
    QVERIFY2(QTest::qWaitFor([] { return windowNamed(u"About"_s); }, 15'000), "no settings window on the About pane");
    QTest::qWait(300);
    save(screenshot(), u"app_settings_about.png"_s);
    // Ends the process in an orderly way before app goes out of scope, where QProcess would kill
    // it.
    stop(app);
}

QTEST_MAIN(TestAppEndToEnd)
#include "tst_app_end_to_end.moc"
