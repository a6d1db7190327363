#pragma once

#include "runtime/apps/connector_folder.h"
#include "runtime/apps/connector_manifest.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace bl {

namespace HostCredentials {

    // What reading one outside credential gave. The token is handed to an app's run only; it is
    // never written, logged or shown.
    struct Outcome {
        enum class Kind { value, stale, expired, unreadable, missing };

        Kind kind = Kind::missing;
        QString token; // value
        QDateTime since; // stale, expired: when the access token expired
        QString reason; // unreadable

        static Outcome value(QString token) { return { Kind::value, std::move(token), {}, {} }; }
        static Outcome stale(QDateTime since) { return { Kind::stale, {}, std::move(since), {} }; }
        static Outcome expired(QDateTime since) { return { Kind::expired, {}, std::move(since), {} }; }
        static Outcome unreadable(QString reason) { return { Kind::unreadable, {}, {}, std::move(reason) }; }
        static Outcome missing() { return {}; }

        bool isUsable() const { return kind == Kind::value; }
        // The short status a tile shows; none for a usable credential.
        std::optional<QString> issue() const;

        bool operator==(const Outcome&) const = default;
    };

    // Where Claude Code keeps its sign-in on Linux: ~/.claude/.credentials.json.
    QString claudeCredentialFile();

} // namespace HostCredentials

// The credential file's bytes; none when it is missing, unreadable or not a regular file.
std::optional<QByteArray> readClaudeCredentialFile();

// Classifies Claude Code's credential JSON at `now`.
HostCredentials::Outcome parseClaudeCredential(const QByteArray& data, const QDateTime& now);

// The access token's expiry, when the JSON states one.
std::optional<QDateTime> claudeTokenExpiry(const QByteArray& data);

// Outcomes of the host credentials, each reused for a short while: a usable token until it
// expires (five minutes when its expiry is unknown), any other state for a minute. Any thread.
class CredentialCache {
public:
    HostCredentials::Outcome outcome(HostCredential credential, const QDateTime& now);
    std::optional<HostCredentials::Outcome> cachedOutcome(HostCredential credential, const QDateTime& now);

private:
    struct Entry {
        HostCredentials::Outcome outcome;
        QDateTime until;
    };
    std::mutex m_lock; // guards m_entries only, never held while reading the file
    std::map<HostCredential, Entry> m_entries;
};

// The status of the first host credential the app asks for that is not usable now; none when all
// are usable, when it asks for none, or when it has no manifest.
std::optional<QString> hostCredentialIssue(
    const LoadedConnector& connector, const QDateTime& now, CredentialCache& cache);

} // namespace bl
