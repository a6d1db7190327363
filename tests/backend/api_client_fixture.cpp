/*
 * Gives each test its own development server, log file and API client, and reads the log back as
 * comparable lines. The client is built last and released first, because it is handed raw pointers
 * to the token store, the session and the log.
 */
#include "api_client_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace bl::test {

void APIClientFixture::setUp()
{
    m_server = std::make_unique<dev::DevServer>();
    QVERIFY(m_server->listen());
    m_tokens = FakeTokens {};
    m_tokens.current = m_server->issueToken();
    m_log = std::make_unique<LogFile>(m_logDir.filePath(u"logs-%1"_s.arg(++m_logCount)), m_clock);
    m_client = std::make_unique<APIClient>(m_server->baseUrl(), &m_tokens, &m_session, m_log.get());
}

void APIClientFixture::tearDown()
{
    m_client.reset();
    m_server.reset();
    m_log.reset();
}

QStringList APIClientFixture::apiLines() const
{
    QFile file(m_log->currentURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    static const QRegularExpression ms(u" in \\d+ms"_s);
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype at = line.indexOf(u"  [api] "_s);
        // Skips the 8 characters of the marker, so lines compare without whatever precedes it.
        if (at >= 0)
            lines.append(line.mid(at + 8).replace(ms, u" in Nms"_s));
    }
    return lines;
}

} // namespace bl::test
