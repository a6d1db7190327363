#pragma once

#include "core/records/metric.h"

#include <QDateTime>
#include <QHash>

namespace bl {

// The time window of one custom-metric request: a fixed span of seconds before `to`.
struct PluginWindow {
    TimeRange range = TimeRange::month;
    Granularity granularity = Granularity::day;
    QDateTime from;
    QDateTime to;

    // The range's span before `now`, at the range's own granularity.
    static PluginWindow ending(TimeRange range, const QDateTime& now)
    {
        return { range, defaultGranularity(range), now.addSecs(-seconds(range)), now };
    }

    bool operator==(const PluginWindow&) const = default;
};

inline size_t qHash(const PluginWindow& window, size_t seed = 0)
{
    return qHashMulti(seed, rawValue(window.range), rawValue(window.granularity), window.from, window.to);
}

} // namespace bl
