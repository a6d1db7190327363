/*
 * Turns a caught exception into text for a log line by rethrowing it and choosing on its type; API
 * errors are printed case by case, with texts in quotes and missing ones as nil.
 */
#include "coordinator/error_text.h"

#include "backend/api_error.h"
#include "base/overloaded.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    QString quoted(const QString& text) { return u'"' + text + u'"'; }
    QString quoted(const std::optional<QString>& text) { return text ? quoted(*text) : u"nil"_s; }

    QString caseText(const APIError& error)
    {
        return std::visit(
            overloaded {
                [](const APIError::RateLimited& e) { return u"rateLimited(retryAfter: %1)"_s.arg(e.retryAfter); },
                [](const APIError::Server& e) {
                    // Both texts go in by one arg() call, so a %3 inside the code stays as it is
                    // instead of being replaced by the message. Status 500, code "busy" and
                    // message "later" give server(status: 500, code: "busy", message: "later").
                    return u"server(status: %1, code: %2, message: %3)"_s.arg(e.status).arg(
                        quoted(e.code), quoted(e.message));
                },
                [](const APIError::Transport& e) { return u"transport(description: %1)"_s.arg(quoted(e.description)); },
                [](const APIError::Decoding& e) { return u"decoding(description: %1)"_s.arg(quoted(e.description)); },
                [](const APIError::Unauthorized&) { return u"unauthorized"_s; },
                [](const APIError::Offline&) { return u"offline"_s; },
            },
            error.value());
    }

} // namespace

QString errorText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError& e) {
        return caseText(e);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    // Reached for a null pointer, which skips the rethrow, and for a thrown type that neither
    // handler above names.
    return u"unknown error"_s;
}

} // namespace bl
