#pragma once

#include <QDateTime>
#include <QString>

namespace bl {

// A short phrase for how long ago `date` was, counted from `now`, in the largest whole unit: "45s ago",
// "5m ago", "3h ago", "2d ago", "1w ago", "4mo ago", "2y ago"; a date ahead of `now` reads "in 5m".
QString narrowRelativeTime(const QDateTime& date, const QDateTime& now);

} // namespace bl
