#include "core/logic/metric_formatter.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace bl::MetricFormatter {

namespace {

    enum class Rounding { halfUp, halfEven };

    // Room for any double in scientific notation, or in fixed notation with up to kMaxPlainDecimals decimals.
    using Buffer = std::array<char, 512>;
    constexpr qint64 kMaxPlainDecimals = 100;

    QString latin1(const char* begin, const char* end) { return QString::fromLatin1(begin, end - begin); }

    // printf-style "%.<decimals>f": a point, no grouping, whatever the locale.
    QString plainFixed(double x, qint64 decimals)
    {
        Buffer buffer;
        const int precision = int(std::clamp<qint64>(decimals, 0, kMaxPlainDecimals));
        const auto [end, ec]
            = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed, precision);
        return ec == std::errc() ? latin1(buffer.data(), end) : QString();
    }

    // The shortest text that reads back as x.
    QString plainShortest(double x)
    {
        Buffer buffer;
        const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
        return ec == std::errc() ? latin1(buffer.data(), end) : QString();
    }

    // A finite number as decimal digits: the shortest that read back as the same double, which is
    // the number the user sees and the one rounding should work on (1.005 rounds up to 1.01, 1e300
    // is a one and 300 zeros).
    struct Decimal {
        bool negative = false;
        std::string integer;
        std::string fraction;
    };

    std::optional<Decimal> decimalOf(double x)
    {
        if (!std::isfinite(x))
            return std::nullopt;
        Buffer buffer;
        const auto [end, ec]
            = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::scientific);
        if (ec != std::errc())
            return std::nullopt;
        // d.ddde±XX
        std::string_view text(buffer.data(), end);
        Decimal d;
        d.negative = text.starts_with('-');
        if (d.negative)
            text.remove_prefix(1);
        const auto e = text.find('e');
        std::string digits;
        for (const char c : text.substr(0, e))
            if (c != '.')
                digits += c;
        int exponent = 0;
        const std::string_view exponentText = text.substr(e + 1);
        std::from_chars(exponentText.data() + (exponentText.starts_with('+') ? 1 : 0),
            exponentText.data() + exponentText.size(), exponent);
        if (exponent >= 0) {
            const auto integerDigits = std::size_t(exponent) + 1;
            if (digits.size() < integerDigits)
                digits.append(integerDigits - digits.size(), '0');
            d.integer = digits.substr(0, integerDigits);
            d.fraction = digits.substr(integerDigits);
        } else {
            d.integer.assign(1, '0'); // not = "0": GCC 12 warns falsely about that assignment at -O2
            d.fraction = std::string(std::size_t(-exponent - 1), '0') + digits;
        }
        return d;
    }

    // Whole units, truncated toward zero, in shortest digits; never stops on a value beyond 64 bits.
    QString whole(double x)
    {
        const double t = std::trunc(x);
        if (t == 0)
            return u"0"_s;
        const auto d = decimalOf(t);
        if (!d)
            return plainShortest(t);
        return (d->negative ? u"-"_s : QString()) + QString::fromLatin1(d->integer);
    }

    void roundTo(Decimal& d, qint64 maxFraction, Rounding mode)
    {
        const auto keep = std::size_t(std::max<qint64>(maxFraction, 0));
        if (d.fraction.size() > keep) {
            const char next = d.fraction[keep];
            bool up = next > '5';
            if (next == '5') {
                const bool beyondHalf = d.fraction.find_first_not_of('0', keep + 1) != std::string::npos;
                const char last = keep > 0 ? d.fraction[keep - 1] : d.integer.back();
                up = mode == Rounding::halfUp || beyondHalf || (last - '0') % 2 == 1;
            }
            d.fraction.resize(keep);
            if (up) {
                // Carry from the last kept digit leftward through the fraction into the integer part.
                bool carry = true;
                for (auto* digits : { &d.fraction, &d.integer }) {
                    for (auto it = digits->rbegin(); carry && it != digits->rend(); ++it) {
                        carry = *it == '9';
                        *it = carry ? '0' : char(*it + 1);
                    }
                }
                if (carry)
                    d.integer.insert(d.integer.begin(), '1');
            }
        }
        while (!d.fraction.empty() && d.fraction.back() == '0')
            d.fraction.pop_back();
        // A figure that rounds to zero carries no minus sign.
        if (d.fraction.empty() && d.integer.find_first_not_of('0') == std::string::npos)
            d.negative = false;
    }

    // How the locale groups integer digits. QLocale has no API for the group sizes, so they are read
    // from its own text of a long number; Qt 6.4 applies a minimum of two grouping digits to the leading
    // group ("1234 567" in Polish), so the grouping itself is done here.
    struct Grouping {
        QString separator;
        qsizetype primary = 3;
        qsizetype secondary = 3;
        qsizetype minimum = 1;
    };

    std::optional<Grouping> groupingOf(const QLocale& locale)
    {
        Grouping g;
        g.separator = locale.groupSeparator();
        const QString text = locale.toString(1234567890123456789ULL);
        if (g.separator.isEmpty() || !text.contains(g.separator))
            return std::nullopt;
        const QStringList groups = text.split(g.separator);
        g.primary = groups.last().toUcs4().size();
        g.secondary = groups.size() > 2 ? groups[groups.size() - 2].toUcs4().size() : g.primary;
        if (g.primary <= 0 || g.secondary <= 0)
            return std::nullopt;
        // One digit more than a group: grouped unless the locale wants at least two in front.
        qulonglong probe = 1;
        for (qsizetype i = 0; i < g.primary; ++i)
            probe *= 10;
        g.minimum = locale.toString(probe).contains(g.separator) ? 1 : 2;
        return g;
    }

    // Locale number text of a rounded decimal: the locale's minus sign, digits, grouping and decimal mark.
    QString localeText(const Decimal& d, const QLocale& locale)
    {
        const QList<uint> zeroDigit = locale.zeroDigit().toUcs4();
        const char32_t zero = zeroDigit.isEmpty() ? U'0' : char32_t(zeroDigit.first());
        const auto appendDigit = [zero](QString& out, char digit) {
            const char32_t cp[] = { char32_t(zero + char32_t(digit - '0')) };
            out.append(QString::fromUcs4(cp, 1));
        };

        QString out;
        if (d.negative)
            out += locale.negativeSign();
        const auto grouping = groupingOf(locale);
        const auto n = qsizetype(d.integer.size());
        const bool grouped = grouping && n >= grouping->primary + grouping->minimum;
        // Group boundaries, counted from the right: the primary group, then secondary groups.
        std::vector<bool> separatorBefore(std::size_t(n), false);
        if (grouped) {
            qsizetype position = n - grouping->primary;
            while (position > 0) {
                separatorBefore[std::size_t(position)] = true;
                position -= grouping->secondary;
            }
        }
        for (qsizetype i = 0; i < n; ++i) {
            if (separatorBefore[std::size_t(i)])
                out += grouping->separator;
            appendDigit(out, d.integer[std::size_t(i)]);
        }
        if (!d.fraction.empty()) {
            out += locale.decimalPoint();
            for (const char digit : d.fraction)
                appendDigit(out, digit);
        }
        return out;
    }

    // Locale number text with at most `maxFraction` decimals and no trailing zeros; nothing for a
    // number that is not finite.
    std::optional<QString> localeNumber(double x, qint64 maxFraction, Rounding mode)
    {
        auto d = decimalOf(x);
        if (!d)
            return std::nullopt;
        roundTo(*d, maxFraction, mode);
        return localeText(*d, QLocale());
    }

    const QHash<QString, QString>& currencySymbols()
    {
        static const QHash<QString, QString> table {
            { u"USD"_s, u"$"_s },
            { u"EUR"_s, u"€"_s },
            { u"GBP"_s, u"£"_s },
            { u"JPY"_s, u"¥"_s },
            { u"INR"_s, u"₹"_s },
            { u"AUD"_s, u"A$"_s },
            { u"CAD"_s, u"C$"_s },
            { u"CHF"_s, u"CHF "_s },
            { u"SEK"_s, u"kr "_s },
            { u"BRL"_s, u"R$"_s },
        };
        return table;
    }

} // namespace

QString format(const MetricSeries& series, const std::optional<WidgetFormat>& widgetFormat, std::optional<bool> compact)
{
    const MetricUnit unit = widgetFormat && widgetFormat->style ? *widgetFormat->style : series.unit;
    bool isCompact = true;
    if (compact)
        isCompact = *compact;
    else if (widgetFormat && widgetFormat->compact)
        isCompact = *widgetFormat->compact;
    else if (series.format)
        isCompact = series.format->compact;
    const std::optional<qint64> decimals
        = widgetFormat && widgetFormat->decimals ? std::optional<qint64>(*widgetFormat->decimals) : std::nullopt;

    QString body;
    switch (unit) {
    case MetricUnit::currency:
        body = currencyText(series.currency.value_or(u"USD"_s), series.value / 100, isCompact, decimals);
        break;
    case MetricUnit::count:
        body = isCompact ? compactNumber(series.value) : number(series.value, decimals);
        break;
    case MetricUnit::ratio:
        body = plainFixed(series.value * 100, decimals.value_or(1)) + u'%';
        break;
    case MetricUnit::duration:
        body = duration(series.value);
        break;
    case MetricUnit::bytes:
        body = bytes(series.value);
        break;
    }
    if (!widgetFormat)
        return body;
    return widgetFormat->prefix.value_or(QString()) + body + widgetFormat->suffix.value_or(QString());
}

QString currencyText(const QString& code, double amount, bool compact, std::optional<qint64> decimals)
{
    const QString symbol = currencySymbols().value(code, code + u' ');
    const double magnitude = std::abs(amount);
    if (compact && magnitude >= 1000)
        return symbol + compactNumber(amount);
    const qint64 maxFraction = decimals ? *decimals : (magnitude < 1000 ? 2 : 0);
    return symbol + localeNumber(amount, maxFraction, Rounding::halfUp).value_or(plainShortest(amount));
}

QString centsText(const QString& code, double minorUnits) { return currencyText(code, minorUnits / 100, false, 2); }

QString compactNumber(double x)
{
    const double a = std::abs(x);
    double scaled = 0;
    QChar letter;
    if (std::isinf(a)) {
        return number(x);
    } else if (a >= 1'000'000'000) {
        scaled = a / 1'000'000'000;
        letter = u'B';
    } else if (a >= 1'000'000) {
        scaled = a / 1'000'000;
        letter = u'M';
    } else if (a >= 1000) {
        scaled = a / 1000;
        letter = u'k';
    } else {
        return number(x);
    }
    // std::round takes halves away from zero.
    const double r = std::round(scaled * 10) / 10;
    const QString text = r == std::trunc(r) ? whole(r) : plainFixed(r, 1);
    return (x < 0 ? u"-"_s : QString()) + text + letter;
}

QString number(double x, std::optional<qint64> decimals)
{
    return localeNumber(x, decimals.value_or(0), Rounding::halfEven).value_or(whole(x));
}

QString duration(double seconds)
{
    if (seconds < 60)
        return whole(seconds) + u's';
    if (seconds < 3600)
        return whole(seconds / 60) + u'm';
    return plainFixed(seconds / 3600, 1) + u'h';
}

QString bytes(double count)
{
    // Truncated to 64 bits; beyond that range the nearest representable count, and 0 for not a number.
    constexpr double limit = 9223372036854775807.0;
    qint64 n = 0;
    if (count >= limit)
        n = std::numeric_limits<qint64>::max();
    else if (count <= -limit)
        n = -std::numeric_limits<qint64>::max();
    else if (!std::isnan(count))
        n = qint64(count);
    return QLocale().formattedDataSize(n, 1, QLocale::DataSizeTraditionalFormat);
}

std::optional<QString> delta(const std::optional<MetricDelta>& d)
{
    if (!d || !d->percent)
        return std::nullopt;
    const double percent = *d->percent;
    const QString sign = percent >= 0 ? u"+"_s : u"\u2212"_s;
    return sign + plainFixed(std::abs(percent), 1) + u'%';
}

QString age(const QDateTime& date, const QDateTime& now)
{
    const double e = double(date.msecsTo(now)) / 1000;
    if (e < 60)
        return u"now"_s;
    if (e < 3600)
        return whole(e / 60) + u'm';
    if (e < 86400)
        return whole(e / 3600) + u'h';
    if (e < 2'592'000)
        return whole(e / 86400) + u'd';
    return whole(e / 2'592'000) + u"mo"_s;
}

} // namespace bl::MetricFormatter
