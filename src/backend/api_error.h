#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace bl {

// The one error of every backend call, thrown as an exception of its own type. It carries no
// wording for the user: each surface composes its own sentence from the case.
class APIError : public std::exception {
public:
    // The backend answered 429.
    struct RateLimited {
        qint64 retryAfter = 60; // seconds
        bool operator==(const RateLimited&) const = default;
    };
    // Any other status outside 200-299 but 401.
    struct Server {
        qint64 status = 0;
        std::optional<QString> code;
        std::optional<QString> message;
        bool operator==(const Server&) const = default;
    };
    // The transport failed, or the reply was not an HTTP reply.
    struct Transport {
        QString description;
        bool operator==(const Transport&) const = default;
    };
    // A 2xx body that is not the expected record, or a request body that cannot be encoded.
    struct Decoding {
        QString description;
        bool operator==(const Decoding&) const = default;
    };
    // The retried request was refused again.
    struct Unauthorized {
        bool operator==(const Unauthorized&) const = default;
    };
    // The machine has no network connection.
    struct Offline {
        bool operator==(const Offline&) const = default;
    };

    using Case = std::variant<RateLimited, Server, Transport, Decoding, Unauthorized, Offline>;

    APIError(Case value);

    static APIError rateLimited(qint64 retryAfter) { return APIError(RateLimited { retryAfter }); }
    static APIError server(qint64 status, std::optional<QString> code = {}, std::optional<QString> message = {})
    {
        return APIError(Server { status, std::move(code), std::move(message) });
    }
    static APIError transport(QString description) { return APIError(Transport { std::move(description) }); }
    static APIError decoding(QString description) { return APIError(Decoding { std::move(description) }); }
    static APIError unauthorized() { return APIError(Unauthorized {}); }
    static APIError offline() { return APIError(Offline {}); }

    const Case& value() const { return m_value; }
    template <class C> bool is() const { return std::holds_alternative<C>(m_value); }
    template <class C> const C* as() const { return std::get_if<C>(&m_value); }

    // A developer's description for logs and test output, not for the user.
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const APIError& other) const { return m_value == other.m_value; }

private:
    Case m_value;
    std::string m_what;
};

// The error body the backend may send with a failure status. Any problem with the body (not an
// object, a key of the wrong type, empty) leaves both values absent.
struct APIProblem {
    std::optional<QString> code;
    std::optional<QString> message;

    bool operator==(const APIProblem&) const = default;
    static APIProblem fromBody(const QByteArray& body);
};

} // namespace bl
