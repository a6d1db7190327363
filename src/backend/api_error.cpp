/*
 * Builds the developer text of an APIError from its case and reads the code and message out of a
 * failure body.
 */
#include "backend/api_error.h"

#include "base/json.h"
#include "base/overloaded.h"

namespace bl {

namespace {

    QString orNone(const std::optional<QString>& text) { return text ? *text : QStringLiteral("none"); }

} // namespace

APIError::APIError(Case value)
    : m_value(std::move(value))
{
    // Built once here because what() is noexcept and returns a pointer, which needs text living as
    // long as the exception.
    m_what = description().toStdString();
}

QString APIError::description() const
{
    return std::visit(
        overloaded {
            [](const RateLimited& e) { return QStringLiteral("rate limited, retry after %1 s").arg(e.retryAfter); },
            [](const Server& e) {
                // The two strings are filled in one pass, so a "%3" inside the code stays literal.
                // Status 503 with neither gives "server status 503 (code none, message none)".
                return QStringLiteral("server status %1 (code %2, message %3)")
                    .arg(e.status)
                    .arg(orNone(e.code), orNone(e.message));
            },
            [](const Transport& e) { return QStringLiteral("transport: %1").arg(e.description); },
            [](const Decoding& e) { return QStringLiteral("decoding: %1").arg(e.description); },
            [](const Unauthorized&) { return QStringLiteral("unauthorized"); },
            [](const Offline&) { return QStringLiteral("offline"); },
        },
        m_value);
}

APIProblem APIProblem::fromBody(const QByteArray& body)
{
    try {
        const JsonReader r = JsonReader::parse(body);
        r.object();
        return { r.optString(u"code"), r.optString(u"message") };
    } catch (const DecodingError&) {
        return {};
    }
}

} // namespace bl
