/*
 * Phrases the distance between two moments as one rounded-down figure with a unit, counting months
 * and years by the calendar and the smaller units by elapsed seconds.
 */
#include "panes/alerts/relative_time.h"

#include <QDate>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    // Whole calendar months from `from` to `to` (from ≤ to), in local time.
    qint64 wholeMonths(const QDateTime& from, const QDateTime& to)
    {
        const QDate a = from.toLocalTime().date();
        const QDate b = to.toLocalTime().date();
        // Counts month numbers first, then takes one off if the last month is not complete: 31
        // January to 1 March gives 2, but two months on is 31 March, so the result is 1.
        qint64 months = qint64(b.year() - a.year()) * 12 + (b.month() - a.month());
        if (months > 0 && from.toLocalTime().addMonths(int(months)) > to.toLocalTime())
            --months;
        return months;
    }
} // namespace

QString narrowRelativeTime(const QDateTime& date, const QDateTime& now)
{
    const bool future = date > now;
    const QDateTime& earlier = future ? now : date;
    const QDateTime& later = future ? date : now;
    const qint64 seconds = earlier.secsTo(later);

    qint64 amount = 0;
    QString unit;
    // Months are tried first, so 1 February to 1 March at the same hour reads "1mo" and not "4w".
    // Equal dates fall through to "0s ago".
    const qint64 months = wholeMonths(earlier, later);
    if (months >= 12) {
        amount = months / 12;
        unit = u"y"_s;
    } else if (months >= 1) {
        amount = months;
        unit = u"mo"_s;
    } else if (seconds >= 7 * 86400) {
        amount = seconds / (7 * 86400);
        unit = u"w"_s;
    } else if (seconds >= 86400) {
        amount = seconds / 86400;
        unit = u"d"_s;
    } else if (seconds >= 3600) {
        amount = seconds / 3600;
        unit = u"h"_s;
    } else if (seconds >= 60) {
        amount = seconds / 60;
        unit = u"m"_s;
    } else {
        amount = seconds;
        unit = u"s"_s;
    }
    const QString figure = QString::number(amount) + unit;
    return future ? u"in "_s + figure : figure + u" ago"_s;
}

} // namespace bl
