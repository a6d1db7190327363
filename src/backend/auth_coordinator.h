#pragma once

#include "backend/api_client.h"
#include "backend/api_records.h"
#include "base/clock.h"
#include "base/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <stdexcept>

namespace bl {

class UrlOpener;

// One browser sign-in under way: the secret half of the proof key and the anti-forgery state.
// Kept in pending-auth.json from the start of the sign-in until it completes or expires.
struct PendingAuth {
    QString verifier; // 43 characters of base64url
    QString state; // 22 characters of base64url
    QDateTime startedAt;

    bool operator==(const PendingAuth&) const = default;

    // "startedAt" is seconds (with fraction) since 2001-01-01T00:00:00Z. Strict: every key required.
    static PendingAuth fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

// RFC 4648 section 5 without padding.
QString base64url(const QByteArray& bytes);

// A fresh verifier (32 random bytes) and state (16 random bytes) from the system's secure
// generator, started now.
PendingAuth makePendingAuth(const Clock& clock);

// The S256 transform of RFC 7636: base64url(SHA-256(verifier)).
QString codeChallenge(const QString& verifier);

// Why a sign-in callback was refused. No text: the coordinator words it.
class AuthError : public std::exception {
public:
    enum class Case { stateMismatch, expired, noPendingSignIn };

    explicit AuthError(Case value)
        : m_value(value)
    {
    }
    static AuthError stateMismatch() { return AuthError(Case::stateMismatch); }
    static AuthError expired() { return AuthError(Case::expired); }
    static AuthError noPendingSignIn() { return AuthError(Case::noPendingSignIn); }

    Case value() const { return m_value; }
    bool operator==(const AuthError& other) const { return m_value == other.m_value; }
    const char* what() const noexcept override;

private:
    Case m_value;
};

// The pending sign-in could not be written, so no page may be opened for it.
class PendingAuthWriteError : public std::runtime_error {
public:
    explicit PendingAuthWriteError(const QString& reason);
};

// What a checked callback hands on to the token exchange.
struct SignInCode {
    QString code;
    QString verifier;

    bool operator==(const SignInCode&) const = default;
};

// Begins a browser sign-in and checks its callback. A plain value: everything lives in the
// pending file, so any coordinator over the same file completes what another began.
class AuthCoordinator {
public:
    // A pending sign-in is fresh while less than this has passed since it started.
    static constexpr qint64 lifetimeMilliseconds = 600'000;

    struct Begun {
        PendingAuth pending;
        QList<QueryItem> queryItems; // "challenge", then "state"
    };

    // `clock` must outlive the coordinator.
    AuthCoordinator(QString pendingURL, const Clock& clock);

    const QString& pendingURL() const { return m_pendingURL; }

    // Writes a fresh pending sign-in (0600, atomically, replacing an earlier one) and returns it
    // with the page's query items. Throws PendingAuthWriteError.
    Begun beginSignIn() const;

    // The page to open: the site URL, then "desktop/auth", then the query "challenge" and "state"
    // (any query the site URL had is dropped). Throws what beginSignIn throws, and
    // AuthError::noPendingSignIn when the URL cannot be formed.
    QUrl signInURL(const QUrl& siteURL) const;

    // Checks the callback against the pending file: missing or undecodable file -> noPendingSignIn
    // (file kept); 600 s or older -> expired (file deleted, URL not examined); first "state" item
    // absent, without value or different -> stateMismatch (file kept); no "code" value ->
    // noPendingSignIn (file kept). On success the file is deleted.
    SignInCode completeSignIn(const QUrl& callbackURL) const;

private:
    QString m_pendingURL;
    const Clock* m_clock;
};

// Begins a sign-in and opens its page in the browser. Throws what signInURL throws; returns
// whether the desktop accepted the URL.
bool openSignInPage(const AuthCoordinator& auth, const QUrl& siteURL, UrlOpener& opener);

// The body of "v1/desktop/token".
struct DesktopTokenRequest {
    QString code;
    QString verifier;
    QString label; // the name of this computer, shown in the account's device list

    QJsonObject toJson() const;
};

// Exchanges a checked callback's code and verifier for a device token. Throws APIError. Storing
// the token (AuthStore::saveToken) is the caller's next step.
QCoro::Task<DesktopTokenResponse> exchangeSignInCode(APIClient* api, SignInCode code, QString label);

} // namespace bl
