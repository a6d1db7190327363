/*
 * Sets up a coordinator against a local development server and lets tests seed, drive and inspect
 * it. setUpEnvironment comes first, because the throwaway home and the server's address go into
 * the Info.json that is written before each AppEnvironment is built. makeEnvironment then creates
 * the coordinator that signIn and logLines work on. The last helpers hold a request open and
 * destroy the coordinator while it waits.
 */
#include "environment_fixture.h"
#include "support/coordinator_test_access.h"

#include "backend/auth_store.h"
#include "core/stores/app_paths.h"
#include "core/stores/log_file.h"
#include "core/stores/secret_store.h"
#include "support/coro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace bl::test {

void EnvironmentFixture::setUpEnvironment()
{
    m_home = std::make_unique<TempHome>();
    m_server = std::make_unique<dev::DevServer>(
        dev::DevServerOptions { 1, QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC) });
    // Zero asks for any free port, so test programs can run side by side; the address is read back
    // through baseUrl.
    QVERIFY(m_server->listen(0));
}

void EnvironmentFixture::tearDownEnvironment()
{
    // The coordinator goes first, since it holds pointers into the fixture and may still be
    // talking to the server. m_port pointed at the port handed to it and is cleared with it.
    m_env.reset();
    m_port = nullptr;
    m_server.reset();
    m_home.reset();
}

QJsonObject EnvironmentFixture::serverInfo() const
{
    // All three base addresses lead to the one development server, so it must exist before this is
    // called.
    return QJsonObject { { u"CFBundleShortVersionString"_s, u"1.2.3"_s }, { u"CFBundleVersion"_s, u"45"_s },
        { u"BLAPIBaseURL"_s, m_server->baseUrl().toString() }, { u"BLAssetsBaseURL"_s, m_server->baseUrl().toString() },
        { u"BLAppBaseURL"_s, m_server->baseUrl().toString() } };
}

QString EnvironmentFixture::installFolder() const { return m_home->file(u"install"_s); }

void EnvironmentFixture::writeInfo(const QJsonObject& info) const
{
    const QString folder = QDir(installFolder()).filePath(u"share/brightledger"_s);
    QVERIFY(QDir().mkpath(folder));
    QFile file(QDir(folder).filePath(u"Info.json"_s));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QJsonDocument(info).toJson()) > 0);
}

AppEnvironment::Dependencies EnvironmentFixture::dependencies(QJsonObject info)
{
    writeInfo(info);
    AppEnvironment::Dependencies dependencies;
    dependencies.clock = &m_clock;
    dependencies.session = &m_session;
    dependencies.installFolder = installFolder();
    // Runs when the coordinator asks for its notch. The raw pointer is kept before ownership
    // passes on, so tests can look at the port but must not use it after its owner is gone.
    dependencies.notch = [this](NotchLayoutModel& layout, const AppSettings& settings) {
        auto port = std::make_unique<RecordingNotchPort>(layout, settings);
        m_port = port.get();
        return port;
    };
    dependencies.secretStore = [] { return std::make_unique<InMemorySecretStore>(); };
    // The browser belongs to the fixture and outlasts a single coordinator, so what an earlier one
    // opened is forgotten here.
    m_browser.opened.clear();
    m_browser.accepts = true;
    dependencies.urlOpener = &m_browser;
    return dependencies;
}

AppEnvironment& EnvironmentFixture::makeEnvironment(QJsonObject info)
{
    // The old coordinator is destroyed before the new one is built; assigning alone would have
    // both alive at once. References from an earlier call are invalid from here on.
    m_env.reset();
    m_env = std::make_unique<AppEnvironment>(dependencies(std::move(info)));
    return *m_env;
}

void EnvironmentFixture::signIn()
{
    run(m_env->auth().saveToken(m_server->issueToken()));
    // Sets the flag directly, without going through start().
    CoordinatorTestAccess::setIsSignedIn(*m_env, true);
}

void EnvironmentFixture::writeLayout(const QList<NotchWidget>& widgets)
{
    NotchLayout layout;
    layout.widgets = widgets;
    QVERIFY(QDir().mkpath(QFileInfo(AppPaths::layoutFile()).path()));
    QFile file(AppPaths::layoutFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QJsonDocument(layout.toJson()).toJson()) > 0);
}

const dev::Integration& EnvironmentFixture::onlyConnection() const
{
    const QList<dev::Integration>& all = m_server->backend().integrationList();
    for (const dev::Integration& candidate : all) {
        // The count includes the candidate itself, so 1 means no other connection shares its
        // provider. With providers A, A and B the counts are 2, 2 and 1, and B is taken if its
        // status is "ok".
        const auto sameProvider = std::count_if(all.cbegin(), all.cend(),
            [&candidate](const dev::Integration& i) { return i.provider == candidate.provider; });
        if (sameProvider == 1 && candidate.status == u"ok"_s)
            return candidate;
    }
    qFatal("the development data holds no provider with a single working connection");
}

// The count rises only once the refresh has finished, so a caller can start several and wait for
// the total. Both pointers must stay valid until then.
QCoro::Task<void> EnvironmentFixture::requestCounted(AppEnvironment* env, bool force, int* done)
{
    co_await env->refresher().requestRefresh(force);
    ++*done;
}

QStringList EnvironmentFixture::logLines(const QString& category) const
{
    QFile file(m_env->logFile().currentURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The text after this tag is what is returned: for the category "net", a line ending in "
    // [net] started" gives "started". Lines without the tag are skipped, and a file that cannot be
    // opened gives an empty list.
    const QString tag = u"  ["_s + category + u"] "_s;
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const qsizetype at = line.indexOf(tag);
        if (at >= 0)
            lines.append(line.mid(at + tag.size()));
    }
    return lines;
}

namespace {

    bool sameRoute(const dev::RecordedRequest& request, const QString& method, const QString& path)
    {
        if (QString::fromLatin1(request.method) != method)
            return false;
        // With "/items*" the star is cut off and "/items/3" matches by prefix; without a star the
        // path must be equal.
        return path.endsWith(u'*') ? request.path.startsWith(path.chopped(1)) : request.path == path;
    }

} // namespace

void EnvironmentFixture::holdAnswer(const QString& method, const QString& path)
{
    // The status 500 is only a filler, as the delay of an hour keeps it from being sent during a
    // test.
    m_server->script(method, path, dev::ScriptedAnswer::reply(500).withDelay(std::chrono::hours(1)));
}

void EnvironmentFixture::destroyEnvironmentWhenAsked(const QString& method, const QString& path)
{
    const auto asked = [&] {
        const QList<dev::RecordedRequest> all = m_server->requests();
        return std::any_of(
            all.cbegin(), all.cend(), [&](const dev::RecordedRequest& r) { return sameRoute(r, method, path); });
    };
    // Waits with the event loop running, so the request can leave and arrive before the
    // coordinator is destroyed.
    QTRY_VERIFY(asked());
    m_env.reset();
    m_port = nullptr;
    // Long enough for a request sent from what resumed to arrive.
    QTest::qWait(100);
    // The list is fetched again after the wait. If resumed code asked for another route, that
    // request is now the last one, and the failure message names it.
    const QList<dev::RecordedRequest> all = m_server->requests();
    QVERIFY(!all.isEmpty());
    QVERIFY2(sameRoute(all.constLast(), method, path),
        qPrintable(u"the server was asked "_s + QString::fromLatin1(all.constLast().method) + u" "_s
            + all.constLast().path + u" after the coordinator went"_s));
}

// The kind is not set here, so the widget keeps the default of NotchWidget.
NotchWidget metricWidget(const QString& id, const QString& app, const std::optional<QString>& connection,
    const std::optional<QString>& metric, TimeRange range)
{
    NotchWidget w;
    w.id = id;
    w.appId = app;
    w.integrationId = connection;
    w.metric = metric;
    w.range = range;
    w.size = WidgetSize::oneByOne;
    return w;
}

} // namespace bl::test
