#pragma once

#include "backend/api_client.h"
#include "base/clock.h"
#include "core/stores/log_file.h"
#include "devserver/dev_server.h"
#include "fake_tokens.h"

#include <QNetworkAccessManager>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

Q_DECLARE_METATYPE(bl::dev::ScriptedAnswer)

namespace bl::test {

// A client of a fresh development server for each test, with its token store and its log file.
class APIClientFixture {
protected:
    void setUp();
    void tearDown();

    // The "api" lines of today's log file, the milliseconds written as N.
    QStringList apiLines() const;

    QTemporaryDir m_logDir;
    SystemClock m_clock;
    std::unique_ptr<LogFile> m_log;
    QNetworkAccessManager m_session;
    FakeTokens m_tokens;
    std::unique_ptr<dev::DevServer> m_server;
    std::unique_ptr<APIClient> m_client;
    int m_logCount = 0;
};

} // namespace bl::test
