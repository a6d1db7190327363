/*
 * Reads the Claude Code sign-in from the user's home folder and judges whether its access token
 * can be used now. hostCredentialIssue asks the cache for each credential an app declares and
 * stops at the first that is not usable. On a miss the cache reads the file, classifies its JSON
 * and keeps the outcome until a time that depends on the result. The lock covers the map accesses
 * and not the file read, so two threads that miss together may both read the file, and the later
 * store wins.
 */
#include "runtime/runs/host_credentials.h"

#include "base/files.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // A credentials file is a few hundred bytes; anything past this is not one.
    constexpr qint64 kMaxCredentialBytes = 1 << 20;

    // Clamped to what a date can hold, so an absurd number cannot overflow.
    QDateTime fromMilliseconds(double ms)
    {
        // The clamp has to come before the cast, because converting a double beyond the range of
        // qint64 is undefined behaviour.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::clamp(ms, -8.64e15, 8.64e15)), Qt::UTC);
    }

    std::optional<QJsonObject> oauthObject(const QByteArray& data)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        // An absent key yields an undefined value, which is no object, so it ends in the same
        // empty result as a value of the wrong type.
        const QJsonValue oauth = document.object().value(u"claudeAiOauth"_s);
        if (!oauth.isObject())
            return std::nullopt;
        return oauth.toObject();
    }

} // namespace

namespace HostCredentials {

    std::optional<QString> Outcome::issue() const
    {
        switch (kind) {
        case Kind::value:
            return std::nullopt;
        case Kind::stale:
            return u"Open Claude Code to refresh"_s;
        case Kind::expired:
            return u"Claude Code sign-in expired"_s;
        case Kind::unreadable:
            return u"Credential unreadable"_s;
        case Kind::missing:
            break;
        }
        return u"Sign in to Claude Code"_s;
    }

    QString claudeCredentialFile() { return QDir::home().filePath(u".claude/.credentials.json"_s); }

} // namespace HostCredentials

std::optional<QByteArray> readClaudeCredentialFile()
{
    return readRegularFile(HostCredentials::claudeCredentialFile(), kMaxCredentialBytes);
}

HostCredentials::Outcome parseClaudeCredential(const QByteArray& data, const QDateTime& now)
{
    using HostCredentials::Outcome;
    const std::optional<QJsonObject> oauth = oauthObject(data);
    if (!oauth)
        return Outcome::unreadable(u"The Claude Code credential is not in a shape this build knows."_s);
    const QJsonValue token = oauth->value(u"accessToken"_s);
    // A well-formed object without a token means signed out, which is a different status from a
    // file that cannot be understood.
    if (!token.isString() || token.toString().isEmpty())
        return Outcome::missing();
    const QJsonValue expiresAt = oauth->value(u"expiresAt"_s);
    // Without a numeric expiry the token is taken as usable. claudeTokenExpiry gives nothing for
    // the same data, so the cache falls back to its fixed 300 seconds.
    if (!expiresAt.isDouble())
        return Outcome::value(token.toString());
    // Compared to the millisecond: a token that expires now is already expired.
    const QDateTime expiry = fromMilliseconds(expiresAt.toDouble());
    if (expiry > now)
        return Outcome::value(token.toString());
    const QJsonValue refreshExpiresAt = oauth->value(u"refreshTokenExpiresAt"_s);
    // Only an expired access token gets this far. If it ended at 10:00 and it is now 11:00, a
    // refresh token lasting until 12:00 makes it stale; one that ended at 10:30, or one with no
    // stated expiry, makes it expired.
    if (refreshExpiresAt.isDouble() && fromMilliseconds(refreshExpiresAt.toDouble()) > now)
        return Outcome::stale(expiry);
    return Outcome::expired(expiry);
}

std::optional<QDateTime> claudeTokenExpiry(const QByteArray& data)
{
    const std::optional<QJsonObject> oauth = oauthObject(data);
    if (!oauth || !oauth->value(u"expiresAt"_s).isDouble())
        return std::nullopt;
    return fromMilliseconds(oauth->value(u"expiresAt"_s).toDouble());
}

std::optional<HostCredentials::Outcome> CredentialCache::cachedOutcome(HostCredential credential, const QDateTime& now)
{
    const std::lock_guard guard(m_lock);
    const auto found = m_entries.find(credential);
    // An entry is already a miss at the exact moment `until` names, which matches the rule that a
    // token expiring now is expired.
    if (found == m_entries.end() || !(found->second.until > now))
        return std::nullopt;
    return found->second.outcome;
}

HostCredentials::Outcome CredentialCache::outcome(HostCredential credential, const QDateTime& now)
{
    if (std::optional<HostCredentials::Outcome> cached = cachedOutcome(credential, now))
        return *cached;

    // This stays the outcome when the file gives no bytes, and for a credential the branch below
    // does not handle.
    HostCredentials::Outcome outcome = HostCredentials::Outcome::missing();
    std::optional<QDateTime> expiry;
    if (credential == HostCredential::claudeCodeOAuth) {
        if (const std::optional<QByteArray> data = readClaudeCredentialFile()) {
            outcome = parseClaudeCredential(*data, now);
            expiry = claudeTokenExpiry(*data);
        }
    }
    QDateTime until = now.addSecs(60);
    // A usable token with a stated expiry was found to expire after `now`, so `until` lies in the
    // future here as well.
    if (outcome.isUsable())
        until = expiry.value_or(now.addSecs(300));

    // The lock is taken afresh after the file read. The outdated entry is still in the map, so it
    // must be overwritten; a plain insert would keep the old one.
    const std::lock_guard guard(m_lock);
    m_entries.insert_or_assign(credential, Entry { outcome, until });
    return outcome;
}

std::optional<QString> hostCredentialIssue(
    const LoadedConnector& connector, const QDateTime& now, CredentialCache& cache)
{
    if (!connector.manifest)
        return std::nullopt;
    for (const HostCredential credential : connector.manifest->knownHostCredentials()) {
        const HostCredentials::Outcome outcome = cache.outcome(credential, now);
        if (!outcome.isUsable())
            return outcome.issue();
    }
    return std::nullopt;
}

} // namespace bl
