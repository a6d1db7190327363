/*
 * Writes times as UTC text and reads them back, reporting malformed input as an empty optional.
 * Parsing checks the fixed columns of date and time first, then moves one position through the
 * optional fraction and the required zone, which must end exactly at the end of the text.
 */
#include "core/logic/iso8601.h"

namespace bl::ISO8601 {

QString format(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")); }

namespace {

    // Reads `count` ASCII digits at `pos`; -1 when any is missing.
    int digits(QStringView text, qsizetype pos, int count)
    {
        // Short text counts as missing digits, so callers can probe any column without checking
        // the length first.
        if (pos + count > text.size())
            return -1;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = text[pos + i];
            // Comparing with ASCII bounds keeps out digits of other scripts, which the subtraction
            // below would turn into wrong values.
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c.unicode() - u'0');
        }
        return value;
    }

    bool at(QStringView text, qsizetype pos, char16_t c) { return pos < text.size() && text[pos] == c; }

} // namespace

std::optional<QDateTime> parse(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // Only shape is checked here; a month of 13 passes and is rejected by the validity test at the
    // end.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !at(text, 4, u'-')
        || !at(text, 7, u'-') || !at(text, 10, u'T') || !at(text, 13, u':') || !at(text, 16, u':'))
        return std::nullopt;
    qsizetype pos = 19;

    int millis = 0;
    if (at(text, pos, u'.')) {
        ++pos;
        const qsizetype start = pos;
        // Keep the first three digits as milliseconds; further digits are finer than we hold.
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            if (pos - start < 3)
                millis = millis * 10 + (text[pos].unicode() - u'0');
            ++pos;
        }
        const qsizetype count = pos - start;
        if (count == 0 || count > 9) // nanoseconds at the finest
            return std::nullopt;
        // Short fractions are scaled up: ".5" reads as 5 and becomes 500 ms, while ".0899" already
        // stopped at 89.
        for (qsizetype i = count; i < 3; ++i)
            millis *= 10;
    }

    int offsetSeconds = 0;
    if (at(text, pos, u'Z')) {
        ++pos;
    } else if (at(text, pos, u'+') || at(text, pos, u'-')) {
        const int sign = text[pos] == u'-' ? -1 : 1;
        const int oh = digits(text, pos + 1, 2);
        qsizetype mpos = pos + 3;
        if (at(text, mpos, u':'))
            ++mpos;
        const int om = digits(text, mpos, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59)
            return std::nullopt;
        // The sign covers hours and minutes alike: -05:30 gives -19800.
        offsetSeconds = sign * (oh * 3600 + om * 60);
        pos = mpos + 2;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Subtracting the offset turns local time into UTC: 05:00+01:00 becomes 04:00.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace bl::ISO8601
