#pragma once

#include "backend/api_error.h"
#include "backend/token_providing.h"
#include "support/coro.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace bl::test {

// Serves a token and records what the client asks of it. clearToken forgets the token only
// while it is still the refused one, as the device-token store does.
class FakeTokens final : public TokenProviding {
public:
    std::optional<QString> current;
    bool fails = false;
    int tokenCalls = 0;
    QList<std::optional<QString>> clearCalls;

    QCoro::Task<std::optional<QString>> token() override
    {
        ++tokenCalls;
        if (fails)
            throw std::runtime_error("keyring locked");
        // A copy: QCoro's co_return of an lvalue moves from it.
        const std::optional<QString> copy = current;
        co_return copy;
    }
    QCoro::Task<void> clearToken(std::optional<QString> refused) override
    {
        clearCalls.append(refused);
        if (current == refused)
            current.reset();
        co_return;
    }
};

// Runs a call that must fail and returns its error; nothing when it succeeded.
template <class T> std::optional<APIError> errorOf(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (const APIError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace bl::test
