#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace bl {

// Where the API client gets its bearer token (the device-token store implements it).
class TokenProviding {
public:
    virtual ~TokenProviding() = default;

    // The current device token, or nothing when signed out. It may throw; the client then
    // sends the request without a token.
    virtual QCoro::Task<std::optional<QString>> token() = 0;

    // Forgets the token after the backend refused `refused` twice, but only while the token is
    // still `refused`: a sign-in that completed while the refused request was under way keeps
    // its fresh token. Never throws.
    virtual QCoro::Task<void> clearToken(std::optional<QString> refused) = 0;
};

} // namespace bl
