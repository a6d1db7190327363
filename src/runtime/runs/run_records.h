#pragma once

#include "base/json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace bl {

// Why a custom-app or plugin run (or one of its metrics) failed, as the runner script reports it.
enum class PluginFailureCode { manifest, entry, timeout, policy, runtime, badResult, unknown };

QString rawValue(PluginFailureCode code);
template <> std::optional<PluginFailureCode> fromRawValue<PluginFailureCode>(QStringView raw);
// The short reason a tile shows.
QString label(PluginFailureCode code);
// A string outside the table reads as unknown; a value that is not a string fails.
PluginFailureCode pluginFailureCodeFromJson(const JsonReader& r);
QJsonValue toJson(PluginFailureCode code);
size_t qHash(PluginFailureCode code, size_t seed = 0);

// One HTTP request the app's script made during a run.
struct PluginHttpCall {
    QString host;
    QString method;
    std::optional<qint64> status; // none when no response came back
    double ms = 0;
    bool blocked = false; // refused because the host is not allowed

    bool operator==(const PluginHttpCall&) const = default;
    static PluginHttpCall fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

size_t qHash(const PluginHttpCall& call, size_t seed = 0);

// Exit statuses of the runner script. Only `timeout` is consulted by the application; the others
// say how a run ended for someone reading the process table or a shell.
namespace PluginExit {
    inline constexpr qint32 ok = 0; // a result line reporting success
    inline constexpr qint32 failed = 1; // a result line reporting a failure
    inline constexpr qint32 usage = 2; // bad command line; no result line
    inline constexpr qint32 timeout = 3; // the script stopped the app at its time limit
    inline constexpr qint32 crashed = 4; // the runner script itself failed; no result line
} // namespace PluginExit

} // namespace bl
