/*
 * Pins the exact text MetricFormatter gives for money, counts, ratios, durations, byte sizes,
 * deltas and ages. Much of it is data-driven: a _data slot fills a table, and the slot of the same
 * name runs once per row and fetches the columns by name. The default QLocale is process-wide
 * state that the results depend on, so initTestCase sets it to English, and LocaleScope switches
 * it for the rest of a block and then puts English back. Tests that open no scope therefore expect
 * English text.
 */
#include "core/logic/metric_formatter.h"

#include <QtTest>

#include <limits>

using namespace bl;
using namespace Qt::StringLiterals;

// QTest passes column values through the meta-type system. The macro has to stand outside any
// namespace, so the types are spelled with bl:: in spite of the using directive.
Q_DECLARE_METATYPE(bl::MetricSeries)
Q_DECLARE_METATYPE(std::optional<bl::WidgetFormat>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Both the starting locale and the one each LocaleScope returns to. If the two differed, results
// would depend on the order of the tests.
const QString english = u"en_US"_s;
const QString german = u"de_DE"_s;

// Every row runs in the default (English) locale and in German.
class LocaleScope {
public:
    // Affects only QLocale objects default-constructed afterwards, so the scope must be opened
    // before the formatter is called.
    explicit LocaleScope(const QString& name) { QLocale::setDefault(QLocale(name)); }
    // Goes back to English, not to whatever was set before, so scopes must not be nested. A
    // failing QCOMPARE returns from the slot, and the destructor still runs then, so later tests
    // are not left in the wrong locale.
    ~LocaleScope() { QLocale::setDefault(QLocale(english)); }
};

// Sets just the fields the rows need; format is left as constructed. For the currency unit, value
// is in cents: 1250 is expected to read as $12.5.
MetricSeries series(MetricUnit unit, double value, std::optional<QString> currency = std::nullopt)
{
    MetricSeries s;
    s.metric = u"m"_s;
    s.unit = unit;
    s.value = value;
    s.currency = std::move(currency);
    return s;
}

// The marker texts "SP " and " SS" occur in no expected string, so rows using this helper fail if
// the series' own prefix or suffix is ever written.
MetricSeries withSeriesFormat(MetricSeries s, bool compact)
{
    s.format = MetricFormat { 3, compact, u"SP "_s, u" SS"_s };
    return s;
}

// Takes compact first because most rows set only that, whereas the struct starts with the style.
// An empty optional leaves that choice to the series or to the unit's default.
std::optional<WidgetFormat> widget(std::optional<bool> compact, std::optional<qint64> decimals = std::nullopt,
    std::optional<MetricUnit> style = std::nullopt)
{
    return WidgetFormat { style, compact, decimals, std::nullopt, std::nullopt };
}

// Typed constants are needed because a row value must have exactly its column's type; a bare
// std::nullopt would not match.
const std::optional<WidgetFormat> none;
const std::optional<bool> noOverride;

} // namespace

// The slots share no members, so each can be run alone; the default locale is the one state that
// passes between them.
class TestMetricFormatter : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. Without it the machine's own locale would decide the
    // separators.
    void initTestCase() { QLocale::setDefault(QLocale(english)); }

    // The rows fix who decides on compact text: the override argument first, then the widget's
    // format, then the series' own, and compact if none of them speaks.
    void format_data()
    {
        QTest::addColumn<MetricSeries>("series");
        QTest::addColumn<std::optional<WidgetFormat>>("widgetFormat");
        QTest::addColumn<std::optional<bool>>("compact");
        QTest::addColumn<QString>("inEnglish");
        QTest::addColumn<QString>("inGerman");

        // The argument is in cents, so usd(123456) is 1234.56 dollars: "$1.2k" when compact and
        // "$1,235" when not.
        const auto usd = [](double v) { return series(MetricUnit::currency, v, u"USD"_s); };
        const auto count = [](double v) { return series(MetricUnit::count, v); };

        // Money: compact text is plain ("1.2k"), the rest is locale number text, halves up.
        QTest::newRow("USD compact") << usd(123456) << none << noOverride << u"$1.2k"_s << u"$1.2k"_s;
        // 999.99 is below 1000, so even in compact mode it is not shortened, and it takes the
        // locale's decimal separator.
        QTest::newRow("USD below 1000") << usd(99999) << none << noOverride << u"$999.99"_s << u"$999,99"_s;
        // Zeros at the end of the fraction are dropped: 12.50 becomes 12.5, and 12.00 becomes 12.
        QTest::newRow("USD trailing zero") << usd(1250) << none << noOverride << u"$12.5"_s << u"$12,5"_s;
        QTest::newRow("USD whole") << usd(1200) << none << noOverride << u"$12"_s << u"$12"_s;
        // A currency series without a code reads the same as one in USD.
        QTest::newRow("no currency") << series(MetricUnit::currency, 1250) << none << noOverride << u"$12.5"_s
                                     << u"$12,5"_s;
        QTest::newRow("not compact, half up")
            << usd(123456) << widget(false) << noOverride << u"$1,235"_s << u"$1.235"_s;
        // 1234.50 is an exact half. Rounding to even would give 1,234, so this row tells the money
        // rule from the count rule.
        QTest::newRow("not compact, half up exactly")
            << usd(123450) << widget(false) << noOverride << u"$1,235"_s << u"$1.235"_s;
        QTest::newRow("not compact, 2 decimals")
            << usd(123456) << widget(false, 2) << noOverride << u"$1,234.56"_s << u"$1.234,56"_s;
        QTest::newRow("not compact, millions")
            << usd(123456789) << widget(false) << noOverride << u"$1,234,568"_s << u"$1.234.568"_s;
        // A code with no symbol of its own is written as it stands, followed by a space.
        QTest::newRow("NOK") << series(MetricUnit::currency, 1250, u"NOK"_s) << none << noOverride << u"NOK 12.5"_s
                             << u"NOK 12,5"_s;
        // The code lookup is case-sensitive: "usd" does not find the dollar sign.
        QTest::newRow("lower-case usd") << series(MetricUnit::currency, 1250, u"usd"_s) << none << noOverride
                                        << u"usd 12.5"_s << u"usd 12,5"_s;
        // The minus goes between the symbol and the digits.
        QTest::newRow("negative compact") << usd(-150000) << none << noOverride << u"$-1.5k"_s << u"$-1.5k"_s;
        QTest::newRow("negative") << usd(-1250) << none << noOverride << u"$-12.5"_s << u"$-12,5"_s;
        QTest::newRow("series format not compact")
            << withSeriesFormat(usd(123456), false) << none << noOverride << u"$1,235"_s << u"$1.235"_s;
        QTest::newRow("widget compact beats series")
            << withSeriesFormat(usd(123456), false) << widget(true) << noOverride << u"$1.2k"_s << u"$1.2k"_s;
        QTest::newRow("override beats widget")
            << usd(123456) << widget(true) << std::optional<bool>(false) << u"$1,235"_s << u"$1.235"_s;
        QTest::newRow("override compact")
            << usd(123456) << widget(false) << std::optional<bool>(true) << u"$1.2k"_s << u"$1.2k"_s;

        // Counts: compact unless told otherwise; below 1000 the locale number, halves to even.
        QTest::newRow("999999") << count(999999) << none << noOverride << u"1000k"_s << u"1000k"_s;
        QTest::newRow("1000") << count(1000) << none << noOverride << u"1k"_s << u"1k"_s;
        // 1.049 rounds to 1.0 and loses its zero, so it reads like 1000; 1050 gives 1.05, which
        // rounds up to 1.1.
        QTest::newRow("1049") << count(1049) << none << noOverride << u"1k"_s << u"1k"_s;
        QTest::newRow("1050") << count(1050) << none << noOverride << u"1.1k"_s << u"1.1k"_s;
        QTest::newRow("2.5M") << count(2500000) << none << noOverride << u"2.5M"_s << u"2.5M"_s;
        QTest::newRow("3B") << count(3e9) << none << noOverride << u"3B"_s << u"3B"_s;
        QTest::newRow("-2500") << count(-2500) << none << noOverride << u"-2.5k"_s << u"-2.5k"_s;
        // With no decimals, 12.5 goes down to the even 12, and 13.5 goes up to the even 14.
        QTest::newRow("12.5") << count(12.5) << none << noOverride << u"12"_s << u"12"_s;
        QTest::newRow("13.5") << count(13.5) << none << noOverride << u"14"_s << u"14"_s;
        // The choice to shorten is made on the unrounded value: 999.5 is below 1000, so it becomes
        // a grouped 1,000 and not 1k.
        QTest::newRow("999.5") << count(999.5) << none << noOverride << u"1,000"_s << u"1.000"_s;
        // A value that rounds to zero loses its minus sign.
        QTest::newRow("-0.4") << count(-0.4) << none << noOverride << u"0"_s << u"0"_s;
        QTest::newRow("not compact 1234.5") << count(1234.5) << widget(false) << noOverride << u"1,234"_s << u"1.234"_s;
        QTest::newRow("not compact 1235.5") << count(1235.5) << widget(false) << noOverride << u"1,236"_s << u"1.236"_s;
        QTest::newRow("not compact, 2 decimals")
            << count(1234.567) << widget(false, 2) << noOverride << u"1,234.57"_s << u"1.234,57"_s;
        // Negative decimals act as zero. They do not round to thousands, which would turn 1,235
        // into 1,000.
        QTest::newRow("not compact, negative decimals")
            << count(1234.567) << widget(false, -3) << noOverride << u"1,235"_s << u"1.235"_s;

        // Ratios are plain text in every locale.
        QTest::newRow("ratio style") << count(0.256) << widget(std::nullopt, std::nullopt, MetricUnit::ratio)
                                     << noOverride << u"25.6%"_s << u"25.6%"_s;
        // The widget's style replaces the series' unit: a count of 0.256 is multiplied by 100 and
        // shown as a percentage.
        QTest::newRow("ratio style, 0 decimals")
            << count(0.256) << widget(std::nullopt, 0, MetricUnit::ratio) << noOverride << u"26%"_s << u"26%"_s;
        // Unlike money and counts, a ratio keeps its trailing zero; one decimal is the default.
        QTest::newRow("ratio unit") << series(MetricUnit::ratio, 0.5) << none << noOverride << u"50.0%"_s << u"50.0%"_s;
        // Decimals apply after the multiplication by 100, so 0.12345 with three of them is
        // 12.345%.
        QTest::newRow("ratio, 3 decimals") << series(MetricUnit::ratio, 0.12345) << widget(std::nullopt, 3)
                                           << noOverride << u"12.345%"_s << u"12.345%"_s;

        QTest::newRow("duration 59.9") << series(MetricUnit::duration, 59.9) << none << noOverride << u"59s"_s
                                       << u"59s"_s;
        QTest::newRow("duration 119") << series(MetricUnit::duration, 119) << none << noOverride << u"1m"_s << u"1m"_s;
        QTest::newRow("duration 3600") << series(MetricUnit::duration, 3600) << none << noOverride << u"1.0h"_s
                                       << u"1.0h"_s;
        QTest::newRow("duration 5400") << series(MetricUnit::duration, 5400) << none << noOverride << u"1.5h"_s
                                       << u"1.5h"_s;
        // Sizes step by 1024 (1536 / 1024 = 1.5), and their decimal separator follows the locale,
        // which that of ratios does not.
        QTest::newRow("bytes") << series(MetricUnit::bytes, 1536) << none << noOverride << u"1.5 kB"_s << u"1,5 kB"_s;

        // Only the widget's prefix and suffix are written; the series' own are not.
        QTest::newRow("prefix and suffix")
            << withSeriesFormat(count(1500), true)
            << std::optional(WidgetFormat { std::nullopt, std::nullopt, std::nullopt, u"~ "_s, u" users"_s })
            << noOverride << u"~ 1.5k users"_s << u"~ 1.5k users"_s;
        QTest::newRow("series prefix ignored")
            << withSeriesFormat(count(1500), true) << none << noOverride << u"1.5k"_s << u"1.5k"_s;
    }
    void format()
    {
        QFETCH(MetricSeries, series);
        QFETCH(std::optional<WidgetFormat>, widgetFormat);
        QFETCH(std::optional<bool>, compact);
        QFETCH(QString, inEnglish);
        QFETCH(QString, inGerman);

        QCOMPARE(MetricFormatter::format(series, widgetFormat, compact), inEnglish);
        // The scope needs a name: an unnamed temporary would be destroyed at once and the next
        // line would run in English again.
        const LocaleScope scope(german);
        QCOMPARE(MetricFormatter::format(series, widgetFormat, compact), inGerman);
    }

    // Symbols such as € or A$ touch the digits, while the letter-only CHF and kr are followed by a
    // space.
    void currencySymbols_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("USD") << u"USD"_s << u"$12.5"_s;
        QTest::newRow("EUR") << u"EUR"_s << u"€12.5"_s;
        QTest::newRow("GBP") << u"GBP"_s << u"£12.5"_s;
        QTest::newRow("JPY") << u"JPY"_s << u"¥12.5"_s;
        QTest::newRow("INR") << u"INR"_s << u"₹12.5"_s;
        QTest::newRow("AUD") << u"AUD"_s << u"A$12.5"_s;
        QTest::newRow("CAD") << u"CAD"_s << u"C$12.5"_s;
        QTest::newRow("CHF") << u"CHF"_s << u"CHF 12.5"_s;
        QTest::newRow("SEK") << u"SEK"_s << u"kr 12.5"_s;
        QTest::newRow("BRL") << u"BRL"_s << u"R$12.5"_s;
        QTest::newRow("NOK") << u"NOK"_s << u"NOK 12.5"_s;
        // Mixed case finds no symbol either, so the code itself is written.
        QTest::newRow("Eur") << u"Eur"_s << u"Eur 12.5"_s;
        // An empty code still leaves the separating space in front of the number.
        QTest::newRow("empty") << QString() << u" 12.5"_s;
    }
    void currencySymbols()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        // 12.5 units and 1250 cents must give the same text. Compact mode makes no difference
        // here, as the amount is below 1000.
        QCOMPARE(MetricFormatter::currencyText(code, 12.5, true), text);
        QCOMPARE(MetricFormatter::centsText(code, 1250), text);
    }

    // As a double, 1.005 lies slightly below 1.005, so rounding the binary value would give 1.
    // Money must treat it as a half and give 1.01, while the plain column rounds that half to the
    // even 1.00 and drops the zeros.
    void roundingRules_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("decimals");
        QTest::addColumn<QString>("money"); // halves away from zero
        QTest::addColumn<QString>("plain"); // halves to even
        // Rounding works on the decimal the user sees, not on the binary fraction below it.
        QTest::newRow("1.005") << 1.005 << qint64(2) << u"$1.01"_s << u"1"_s;
        // Here both rules agree: the digit before the half is an odd 1, so rounding to even also
        // goes up to 1.02.
        QTest::newRow("1.015") << 1.015 << qint64(2) << u"$1.02"_s << u"1.02"_s;
        QTest::newRow("2.5") << 2.5 << qint64(0) << u"$3"_s << u"2"_s;
        QTest::newRow("3.5") << 3.5 << qint64(0) << u"$4"_s << u"4"_s;
        // Away from zero gives -3, to even gives -2; the sign does not change either rule.
        QTest::newRow("-2.5") << -2.5 << qint64(0) << u"$-3"_s << u"-2"_s;
        // Just over a half is no tie, so both columns round up.
        QTest::newRow("2.51") << 2.51 << qint64(0) << u"$3"_s << u"3"_s;
        QTest::newRow("9.995") << 9.995 << qint64(2) << u"$10"_s << u"10"_s;
        // The carry adds a digit (999.995 becomes 1000.00), so grouping has to follow rounding.
        QTest::newRow("999.995") << 999.995 << qint64(2) << u"$1,000"_s << u"1,000"_s;
        // 0.125 is exact in binary, so the difference between the columns comes from the tie rule
        // alone.
        QTest::newRow("0.125") << 0.125 << qint64(2) << u"$0.13"_s << u"0.12"_s;
        QTest::newRow("-0.004") << -0.004 << qint64(2) << u"$0"_s << u"0"_s;
        // Asking for 20 decimals must not bring out the binary tail of 0.1 or pad it with zeros.
        QTest::newRow("more decimals than digits") << 0.1 << qint64(20) << u"$0.1"_s << u"0.1"_s;
        // 1e20 does not fit in a 64-bit integer, so the digits cannot be produced by way of one.
        QTest::newRow("1e20") << 1e20 << qint64(0) << u"$100,000,000,000,000,000,000"_s
                              << u"100,000,000,000,000,000,000"_s;
    }
    void roundingRules()
    {
        QFETCH(double, x);
        QFETCH(qint64, decimals);
        QFETCH(QString, money);
        QFETCH(QString, plain);
        // Compact is off so that large values are written in full.
        QCOMPARE(MetricFormatter::currencyText(u"USD"_s, x, false, decimals), money);
        QCOMPARE(MetricFormatter::number(x, decimals), plain);
    }

    void defaultDecimals()
    {
        // Two decimals below 1000, none above; the boundary is the magnitude.
        QCOMPARE(MetricFormatter::currencyText(u"USD"_s, 999.994, false), u"$999.99"_s);
        QCOMPARE(MetricFormatter::currencyText(u"USD"_s, 1000.5, false), u"$1,001"_s);
        QCOMPARE(MetricFormatter::currencyText(u"USD"_s, -999.994, false), u"$-999.99"_s);
        // Compact money below 1000 keeps its fraction, where a count of 999.5 would read 1,000.
        QCOMPARE(MetricFormatter::currencyText(u"USD"_s, 999.5, true), u"$999.5"_s);
        QCOMPARE(MetricFormatter::number(1234.567), u"1,235"_s);
        // Cents keep two decimals even above 1000, unlike currencyText without explicit decimals.
        QCOMPARE(MetricFormatter::centsText(u"EUR"_s, 123456789), u"€1,234,567.89"_s);
    }

    void localeGrouping_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        QTest::newRow("German") << german << 1234567.25 << u"1.234.567"_s;
        // Indian grouping takes three digits at the end and then pairs, so a fixed group size of
        // three would fail.
        QTest::newRow("Indian") << u"en_IN"_s << 1234567.0 << u"12,34,567"_s;
        QTest::newRow("Swiss") << u"de_CH"_s << 1234567.0 << u"1’234’567"_s;
        // Polish groups four digits only from five on; every group after the first is three digits.
        QTest::newRow("Polish 4 digits") << u"pl_PL"_s << 1234.0 << u"1234"_s;
        // The separator is a no-break space, escaped because it looks like an ordinary space in
        // source.
        QTest::newRow("Polish 7 digits") << u"pl_PL"_s << 1234567.0 << u"1\u00a0234\u00a0567"_s;
        // The minus sign comes from the locale too: Swedish uses U+2212, not the ASCII hyphen.
        QTest::newRow("Swedish minus") << u"sv_SE"_s << -1234.0 << u"\u22121\u00a0234"_s;
        // Digits as well as separators are the locale's own; the value is 1,234 because the half
        // goes to even.
        QTest::newRow("Arabic digits") << u"ar_EG"_s << 1234.5 << u"١٬٢٣٤"_s;
        // Qt's C locale omits group separators by default, and the formatter must not add any.
        QTest::newRow("C locale") << u"C"_s << 1234567.0 << u"1234567"_s;
    }
    void localeGrouping()
    {
        QFETCH(QString, locale);
        QFETCH(double, x);
        QFETCH(QString, text);
        const LocaleScope scope(locale);
        QCOMPARE(MetricFormatter::number(x), text);
    }

    // Covers the Arabic decimal separator, which the grouping rows cannot show because they ask
    // for no decimals.
    void localeFraction()
    {
        const LocaleScope scope(u"ar_EG"_s);
        QCOMPARE(MetricFormatter::number(1234.5, 1), u"١٬٢٣٤٫٥"_s);
    }

    void delta_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("12.34") << 12.34 << u"+12.3%"_s;
        // A delta always carries a sign and one decimal, and its minus is U+2212 in both locales.
        QTest::newRow("-4") << -4.0 << u"\u22124.0%"_s;
        QTest::newRow("0") << 0.0 << u"+0.0%"_s;
        // Negative zero reads as plus, so the sign cannot be taken from the sign bit.
        QTest::newRow("-0") << -0.0 << u"+0.0%"_s;
        // No grouping, even above 1000.
        QTest::newRow("1234.56") << 1234.56 << u"+1234.6%"_s;
    }
    void delta()
    {
        QFETCH(double, percent);
        QFETCH(QString, text);
        // The 5 must not show in the text, which depends on the percentage alone.
        QCOMPARE(MetricFormatter::delta(MetricDelta { 5, percent }), text);
        const LocaleScope scope(german);
        QCOMPARE(MetricFormatter::delta(MetricDelta { 5, percent }), text);
    }

    // A missing delta and a delta without a percentage both give no text, rather than "+0.0%".
    void deltaWithoutPercent()
    {
        QVERIFY(!MetricFormatter::delta(MetricDelta { 5, std::nullopt }));
        QVERIFY(!MetricFormatter::delta(std::nullopt));
    }

    void age_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("30 s") << qint64(30) << u"now"_s;
        QTest::newRow("59 s") << qint64(59) << u"now"_s;
        // A time later than now reads as "now", not as a negative age.
        QTest::newRow("future") << qint64(-300) << u"now"_s;
        QTest::newRow("60 s") << qint64(60) << u"1m"_s;
        // Ages are cut, not rounded: 3599 / 60 is 59.98, which gives 59m.
        QTest::newRow("3599 s") << qint64(3599) << u"59m"_s;
        QTest::newRow("1 h") << qint64(3600) << u"1h"_s;
        QTest::newRow("25 h") << qint64(25 * 3600) << u"1d"_s;
        QTest::newRow("29 d") << qint64(29 * 86400) << u"29d"_s;
        QTest::newRow("30 d") << qint64(30 * 86400) << u"1mo"_s;
        // A month counts as 30 days, so 45 days is one and a half and is cut to 1mo.
        QTest::newRow("45 d") << qint64(45 * 86400) << u"1mo"_s;
        QTest::newRow("90 d") << qint64(90 * 86400) << u"3mo"_s;
    }
    void age()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // A fixed reference time keeps the wall clock out of the test.
        const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(MetricFormatter::age(now.addSecs(-secondsAgo), now), text);
    }

    void durations_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << u"0s"_s;
        QTest::newRow("59.9") << 59.9 << u"59s"_s;
        QTest::newRow("60") << 60.0 << u"1m"_s;
        QTest::newRow("3599") << 3599.0 << u"59m"_s;
        // Hours carry one decimal and keep its zero, while seconds and minutes are cut to whole
        // numbers.
        QTest::newRow("3600") << 3600.0 << u"1.0h"_s;
        QTest::newRow("5400") << 5400.0 << u"1.5h"_s;
        QTest::newRow("-5.5") << -5.5 << u"-5s"_s;
        // Cutting goes toward zero, and a result of zero has no minus.
        QTest::newRow("-0.5") << -0.5 << u"0s"_s;
        // Negative durations stay in seconds whatever their size. This one is far beyond 64 bits
        // and must still be written out as a 1 and 30 zeros.
        QTest::newRow("huge negative") << -1e30 << u"-1"_s + QString(30, u'0') + u"s"_s;
    }
    void durations()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MetricFormatter::duration(seconds), text);
    }

    void compactNumbers_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");
        QTest::newRow("999") << 999.0 << u"999"_s;
        QTest::newRow("999.6") << 999.6 << u"1,000"_s;
        // 1.25 is an exact half and goes away from zero to 1.3; rounding to even would give 1.2.
        QTest::newRow("1250") << 1250.0 << u"1.3k"_s;
        QTest::newRow("-1250") << -1250.0 << u"-1.3k"_s;
        // The unit is chosen before rounding: 999.999999 million rounds to 1000 and stays in M
        // instead of becoming 1B.
        QTest::newRow("999999999") << 999999999.0 << u"1000M"_s;
        // B is the largest unit, so bigger values only grow more digits, without grouping.
        QTest::newRow("1.5e12") << 1.5e12 << u"1500B"_s;
        QTest::newRow("1e300") << 1e300 << u"1"_s + QString(291, u'0') + u"B"_s;
    }
    void compactNumbers()
    {
        QFETCH(double, x);
        QFETCH(QString, text);
        QCOMPARE(MetricFormatter::compactNumber(x), text);
    }

    void numbersThatAreNotFigures()
    {
        // Not a number, infinite or beyond 64 bits: some text, never a stop.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // 1e300 is finite, but converting it to a 64-bit integer is undefined behaviour in C++, so
        // it belongs with nan and the infinities.
        for (const double x : { nan, inf, -inf, 1e300, -1e300 }) {
            QVERIFY(!MetricFormatter::number(x).isEmpty());
            QVERIFY(!MetricFormatter::compactNumber(x).isEmpty());
            QVERIFY(!MetricFormatter::duration(x).isEmpty());
            QVERIFY(!MetricFormatter::bytes(x).isEmpty());
            QVERIFY(MetricFormatter::currencyText(u"USD"_s, x, false).startsWith(u'$'));
            // More than one character means that something follows the symbol.
            QVERIFY(MetricFormatter::currencyText(u"USD"_s, x, true).size() > 1);
            QVERIFY(!MetricFormatter::format(series(MetricUnit::ratio, x)).isEmpty());
        }
        QCOMPARE(MetricFormatter::number(nan), u"nan"_s);
        QCOMPARE(MetricFormatter::currencyText(u"EUR"_s, inf, false), u"€inf"_s);
    }

    void bytes()
    {
        // Below 1024 the number is whole and the unit is spelled out; from there on one decimal is
        // kept, even a zero as in 5.0 GB.
        QCOMPARE(MetricFormatter::bytes(512), u"512 bytes"_s);
        QCOMPARE(MetricFormatter::bytes(1536.9), u"1.5 kB"_s);
        QCOMPARE(MetricFormatter::bytes(3.5 * 1024 * 1024), u"3.5 MB"_s);
        QCOMPARE(MetricFormatter::bytes(5.0 * 1024 * 1024 * 1024), u"5.0 GB"_s);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include must follow the class,
// because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestMetricFormatter)
#include "tst_metric_formatter.moc"
