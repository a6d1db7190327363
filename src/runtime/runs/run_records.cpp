/*
 * Converts failure codes and HTTP call records to and from JSON, and hashes both. One table pairs
 * each code with its stored string and its tile label; the lookups in either direction go through
 * it, so a spelling is changed in one place. A call record is written under the same keys it is
 * read from, so the two methods must change together.
 */
#include "runtime/runs/run_records.h"

#include "base/enum_table.h"

#include <QHashFunctions>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    struct CodeRow {
        PluginFailureCode code;
        const char16_t* raw;
        const char16_t* label;
    };
    // `unknown` stays last, because rowOf() passes the last row as its fallback. Two codes share
    // the label "Failed", so only `raw` tells them apart.
    constexpr std::array<CodeRow, 7> kCodes { {
        { PluginFailureCode::manifest, u"manifest", u"Bad manifest" },
        { PluginFailureCode::entry, u"entry", u"No entry" },
        { PluginFailureCode::timeout, u"timeout", u"Timed out" },
        { PluginFailureCode::policy, u"policy", u"Blocked" },
        { PluginFailureCode::runtime, u"runtime", u"Failed" },
        { PluginFailureCode::badResult, u"bad_result", u"Bad value" },
        { PluginFailureCode::unknown, u"unknown", u"Failed" },
    } };

    const CodeRow& rowOf(PluginFailureCode code) { return rowWhere(kCodes, &CodeRow::code, code, kCodes.back()); }
} // namespace

QString rawValue(PluginFailureCode code) { return QString::fromUtf16(rowOf(code).raw); }

template <> std::optional<PluginFailureCode> fromRawValue<PluginFailureCode>(QStringView raw)
{
    return caseWhere(kCodes, &CodeRow::raw, &CodeRow::code, raw);
}

QString label(PluginFailureCode code) { return QString::fromUtf16(rowOf(code).label); }

PluginFailureCode pluginFailureCodeFromJson(const JsonReader& r)
{
    return r.enumeration<PluginFailureCode>(PluginFailureCode::unknown);
}

QJsonValue toJson(PluginFailureCode code) { return rawValue(code); }

size_t qHash(PluginFailureCode code, size_t seed) { return qHash(rawValue(code), seed); }

PluginHttpCall PluginHttpCall::fromJson(const JsonReader& r)
{
    r.object();
    PluginHttpCall call;
    call.host = r.string(u"host");
    call.method = r.string(u"method");
    // The one optional field: a call that got no response has no status.
    call.status = r.optInteger(u"status");
    call.ms = r.number(u"ms");
    call.blocked = r.boolean(u"blocked");
    return call;
}

QJsonObject PluginHttpCall::toJson() const
{
    QJsonObject o { { u"host"_s, host }, { u"method"_s, method } };
    putOptional(o, u"status"_s, status);
    o.insert(u"ms"_s, ms);
    o.insert(u"blocked"_s, blocked);
    return o;
}

size_t qHash(const PluginHttpCall& call, size_t seed)
{
    // has_value() is hashed beside the value, so a missing status and a status of 0 feed different
    // input.
    return qHashMulti(
        seed, call.host, call.method, call.status.has_value(), call.status.value_or(0), call.ms, call.blocked);
}

} // namespace bl
