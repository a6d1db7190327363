#pragma once

#include "base/clock.h"
#include "coordinator/environment/app_environment.h"
#include "core/records/widget.h"
#include "devserver/dev_server.h"
#include "recording_notch_port.h"
#include "support/recording_url_opener.h"
#include "support/temp_home.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringList>

#include <QCoroTask>

#include <memory>

namespace bl::test {

// A coordinator in a throwaway home, on a manual clock, with a recording notch and browser and an
// in-memory keyring, pointed at a fresh development server through its Info.json as the application is.
class EnvironmentFixture {
protected:
    // Starts the server; the coordinator is made by makeEnvironment.
    void setUpEnvironment();
    void tearDownEnvironment();

    // The Info.json of a build that talks to the development server.
    QJsonObject serverInfo() const;
    // The throwaway install folder; writeInfo puts `info` in its share/brightledger/Info.json.
    QString installFolder() const;
    void writeInfo(const QJsonObject& info) const;
    // A coordinator on the install folder, with `info` as its Info.json.
    AppEnvironment::Dependencies dependencies(QJsonObject info);
    AppEnvironment& makeEnvironment(QJsonObject info);
    AppEnvironment& makeEnvironment() { return makeEnvironment(serverInfo()); }

    // Stores a device token the server accepts and marks the coordinator signed in.
    void signIn();
    // layout.json as the next coordinator reads it.
    static void writeLayout(const QList<NotchWidget>& widgets);
    // A provider of the server's data with exactly one connection, and that connection.
    const dev::Integration& onlyConnection() const;
    // Awaits the request and counts it done; for requests made side by side.
    static QCoro::Task<void> requestCounted(AppEnvironment* env, bool force, int* done);

    // Today's log lines of a category, without their time stamps.
    QStringList logLines(const QString& category) const;

    // Quitting with a request in flight. holdAnswer keeps the server from answering the next
    // request on that route (a path ending in "*" matches by prefix) for longer than any test;
    // destroyEnvironmentWhenAsked waits until that request has reached the server, then destroys
    // the coordinator as quitting does: the request is aborted, and whatever awaited it resumes
    // while the coordinator goes. Nothing may reach the server after the held request.
    void holdAnswer(const QString& method, const QString& path);
    void destroyEnvironmentWhenAsked(const QString& method, const QString& path);

    std::unique_ptr<TempHome> m_home;
    ManualClock m_clock;
    QNetworkAccessManager m_session;
    std::unique_ptr<dev::DevServer> m_server;
    std::unique_ptr<AppEnvironment> m_env;
    RecordingNotchPort* m_port = nullptr;
    RecordingUrlOpener m_browser; // the coordinator's unless a test hands in another
};

// A 1×1 widget of a backend metric over the month.
NotchWidget metricWidget(const QString& id, const QString& app, const std::optional<QString>& connection,
    const std::optional<QString>& metric, TimeRange range = TimeRange::month);

} // namespace bl::test
