/*
 * Decides from a few plain values whether an app or plugin runs at this refresh, and converts a
 * widget's metric key to and from its parts.
 */
#include "runtime/runs/connector_scheduler.h"

#include <algorithm>

namespace bl {

bool isRunDue(const PluginState& state, bool hasManifest, const std::optional<ScheduledRun>& last,
    const QString& contentHash, qint64 refreshIntervalSeconds, const QDateTime& now)
{
    if (!state.isReady() || !hasManifest)
        return false;
    if (!last || last->digest != contentHash)
        return true;
    const double elapsed = double(last->at.msecsTo(now)) / 1000.0;
    return elapsed >= std::max(double(refreshIntervalSeconds), kMinimumRunIntervalSeconds);
}

CustomMetricRef CustomMetricRef::parse(const QString& key)
{
    const qsizetype slash = key.indexOf(u'/');
    // Text is needed on both sides of the first slash: "a/b/c" gives app "a" and metric "b/c",
    // while "/x" and "x/" stay whole.
    if (slash > 0 && slash < key.size() - 1)
        return { key.left(slash), key.mid(slash + 1) };
    return { std::nullopt, key };
}

QString CustomMetricRef::key() const { return appId ? *appId + u'/' + metricId : metricId; }

size_t qHash(const CustomMetricRef& ref, size_t seed)
{
    // Mixing in the presence flag separates no app from an empty app id, which compare unequal.
    seed = qHashMulti(seed, ref.appId.has_value());
    if (ref.appId)
        seed = qHashMulti(seed, *ref.appId);
    return qHashMulti(seed, ref.metricId);
}

} // namespace bl
