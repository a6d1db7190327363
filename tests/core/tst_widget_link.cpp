/*
 * Pins how a widget is turned into the web address it opens. The tests follow the stages in order:
 * accepting a URL, filling placeholders, filling a whole template, and resolving a widget against
 * a catalogue. Resolution tries the widget's own link, then the template for its metric, then the
 * address of its app, and moves on whenever a stage gives nothing usable. The catalogue is
 * constant and shared by the resolution rows, so changing an entry changes what those rows expect.
 */
#include "core/records/widget_link.h"

#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

using Params = QMap<QString, QString>;

// Leaves the kind at its default, under which the template is looked up as appId/metric, for
// example stripe/revenue. Rows for custom metrics set the kind themselves.
NotchWidget metricWidget(const QString& appId, const std::optional<QString>& metric, const Params& params = {})
{
    NotchWidget w;
    w.id = u"w"_s;
    w.appId = appId;
    w.metric = metric;
    w.params = params;
    return w;
}

// The first map holds templates by metric key, the second holds addresses by app id. Neither shop
// entry can yield a link, one not being a URL and the other using ftp, so a shop widget resolves
// to nothing.
const WidgetLink::Catalogue kCatalogue {
    {
        { u"stripe/revenue"_s,
            u"https://dashboard.stripe.com/{account}/payments?product={product}&currency={currency}"_s },
        { u"github/runs"_s, u"https://github.com/{repo}/actions"_s },
        { u"custom/weather"_s, u"https://weather.example/{city}"_s },
        { u"shop/orders"_s, u"not a url {x}"_s },
    },
    {
        { u"stripe"_s, u"https://dashboard.stripe.com"_s },
        { u"github"_s, u"  https://github.com  "_s },
        { u"custom"_s, u"https://apps.example"_s },
        { u"shop"_s, u"ftp://shop.example"_s },
    },
};

} // namespace

class TestWidgetLink : public QObject {
    Q_OBJECT
private slots:
    void validURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // empty when the text is no usable link
        QTest::newRow("https") << u"https://example.com/a"_s << u"https://example.com/a"_s;
        // Line breaks are trimmed here as well as blanks, unlike in substituted values, where a
        // line break is kept and encoded.
        QTest::newRow("blanks and line breaks") << u" \n https://example.com \t\r\n"_s << u"https://example.com"_s;
        // QUrl stores the scheme in lower case, so HTTPS is accepted and comes back as https.
        QTest::newRow("capital scheme") << u"HTTPS://example.com"_s << u"https://example.com"_s;
        QTest::newRow("http") << u"http://localhost:8080/x"_s << u"http://localhost:8080/x"_s;
        QTest::newRow("mailto") << u"mailto:me@example.com"_s << QString();
        QTest::newRow("ftp") << u"ftp://example.com"_s << QString();
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("file") << u"file:///etc/passwd"_s << QString();
        // The right scheme is not enough: a host is required too, which also rules out
        // https:example.com, where the rest is read as a path.
        QTest::newRow("no host") << u"https:///path"_s << QString();
        QTest::newRow("no slashes") << u"https:example.com"_s << QString();
        QTest::newRow("relative") << u"example.com/a"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << u"  \n"_s << QString();
    }
    void validURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        const auto parsed = WidgetLink::validURL(text);
        QCOMPARE(parsed ? parsed->toString() : QString(), url);
    }

    void substitution_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Params>("params");
        QTest::addColumn<QString>("filled");
        // Characters that would end the path or split the query are encoded, so a value stays
        // inside its place. The slash is encoded too, and %, so that a value is never read as
        // already encoded.
        QTest::newRow("encoded value") << u"/p/{q}"_s << Params { { u"q"_s, u"a b&c/d?e#f%g"_s } }
                                       << u"/p/a%20b%26c/d%3Fe%23f%25g"_s;
        // These characters stay as they are. The ampersand is not among them, because it separates
        // query items.
        QTest::newRow("path characters kept")
            << u"{q}"_s << Params { { u"q"_s, u"-._~!$'()*+,=:@"_s } } << u"-._~!$'()*+,=:@"_s;
        QTest::newRow("non-ASCII as UTF-8") << u"{q}"_s << Params { { u"q"_s, u"Zürich"_s } } << u"Z%C3%BCrich"_s;
        QTest::newRow("value trimmed of blanks") << u"{q}"_s << Params { { u"q"_s, u" \t x \t"_s } } << u"x"_s;
        // Trimming covers blanks and tabs but not line breaks, so the final \n survives and
        // becomes %0A.
        QTest::newRow("line break kept and encoded") << u"{q}"_s << Params { { u"q"_s, u"x\n"_s } } << u"x%0A"_s;
        // A value that is blank after trimming counts as missing. The placeholder stays in the
        // text, which keeps the gap visible to whoever uses the result.
        QTest::newRow("blank value left unfilled") << u"a{q}b"_s << Params { { u"q"_s, u"  "_s } } << u"a{q}b"_s;
        QTest::newRow("every occurrence") << u"{q}/{q}"_s << Params { { u"q"_s, u"x"_s } } << u"x/x"_s;
        // The braces of a value are encoded, so the {b} brought in through a cannot be filled in
        // turn. Only the {b} of the text itself becomes x.
        QTest::newRow("braces in a value stay inert")
            << u"{a}{b}"_s << Params { { u"a"_s, u"{b}"_s }, { u"b"_s, u"x"_s } } << u"%7Bb%7Dx"_s;
        QTest::newRow("unknown placeholder") << u"{z}"_s << Params { { u"q"_s, u"x"_s } } << u"{z}"_s;
    }
    void substitution()
    {
        QFETCH(QString, text);
        QFETCH(Params, params);
        QFETCH(QString, filled);
        QCOMPARE(WidgetLink::substitute(text, params), filled);
    }

    // An unfilled placeholder in the path makes the whole template fail, while one in the query
    // removes just the item that holds it.
    void templates_data()
    {
        QTest::addColumn<QString>("urlTemplate");
        QTest::addColumn<Params>("params");
        QTest::addColumn<std::optional<QString>>("filled");
        const Params both { { u"a"_s, u"1"_s }, { u"b"_s, u"2"_s } };
        const Params onlyA { { u"a"_s, u"1"_s } };
        QTest::newRow("all filled") << u"https://x.io/{a}?b={b}"_s << both << std::optional(u"https://x.io/1?b=2"_s);
        QTest::newRow("missing path value") << u"https://x.io/{b}?a={a}"_s << onlyA << std::optional<QString>();
        QTest::newRow("blank path value")
            << u"https://x.io/{a}"_s << Params { { u"a"_s, u" "_s } } << std::optional<QString>();
        // Only a has a value, so b={b} is dropped and ?a=1 remains.
        QTest::newRow("one query item dropped")
            << u"https://x.io/?a={a}&b={b}"_s << onlyA << std::optional(u"https://x.io/?a=1"_s);
        // With no query item left the question mark goes as well.
        QTest::newRow("every query item dropped")
            << u"https://x.io/p?b={b}&c={c}"_s << onlyA << std::optional(u"https://x.io/p"_s);
        // The empty piece between the two ampersands is dropped along with b={b}, leaving x=1 and
        // y=2 joined by a single ampersand.
        QTest::newRow("fixed query items kept")
            << u"https://x.io/p?x=1&&b={b}&y=2"_s << onlyA << std::optional(u"https://x.io/p?x=1&y=2"_s);
        QTest::newRow("trailing question mark")
            << u"https://x.io/{a}?"_s << onlyA << std::optional(u"https://x.io/1"_s);
        // The query starts at the first question mark. A later one belongs to the item, so a={a}?z
        // is filled as a whole.
        QTest::newRow("second question mark in query")
            << u"https://x.io/?a={a}?z"_s << onlyA << std::optional(u"https://x.io/?a=1?z"_s);
        // An opening brace with no closing brace after it is not a placeholder, so the text passes
        // unchanged and does not count as unfilled.
        QTest::newRow("closing brace before the only opening one")
            << u"https://x.io/}{"_s << Params {} << std::optional(u"https://x.io/}{"_s);
        // The ampersand becomes %26 while the equals sign stays, so the value remains a single
        // query item.
        QTest::newRow("value cannot split the query")
            << u"https://x.io/?q={a}"_s << Params { { u"a"_s, u"x&admin=1"_s } }
            << std::optional(u"https://x.io/?q=x%26admin=1"_s);
    }
    void templates()
    {
        QFETCH(QString, urlTemplate);
        QFETCH(Params, params);
        QFETCH(std::optional<QString>, filled);
        QCOMPARE(WidgetLink::fillTemplate(urlTemplate, params), filled);
    }

    void resolution_data()
    {
        QTest::addColumn<NotchWidget>("widget");
        QTest::addColumn<QString>("url"); // empty for none
        // No currency is given, so the currency item of the stripe template drops out and the
        // query ends as product=pro.
        const Params full { { u"account"_s, u"acct 1"_s }, { u"product"_s, u"pro"_s } };
        NotchWidget linked = metricWidget(u"stripe"_s, u"revenue"_s, full);
        linked.link = u"\n https://my.example/page \n"_s;
        QTest::newRow("own link first") << linked << u"https://my.example/page"_s;
        NotchWidget mailto = linked;
        mailto.link = u"mailto:me@example.com"_s;
        QTest::newRow("unusable own link ignored")
            << mailto << u"https://dashboard.stripe.com/acct%201/payments?product=pro"_s;
        NotchWidget emptyLink = linked;
        emptyLink.link = u""_s;
        QTest::newRow("empty own link ignored")
            << emptyLink << u"https://dashboard.stripe.com/acct%201/payments?product=pro"_s;
        // The account sits in the path of the template, so without it the template fails and the
        // app's own address is used.
        QTest::newRow("path value missing falls back to the app") << metricWidget(u"stripe"_s, u"revenue"_s,
            { { u"product"_s, u"pro"_s } }) << u"https://dashboard.stripe.com"_s;
        QTest::newRow("app url trimmed") << metricWidget(u"github"_s, u"runs"_s) << u"https://github.com"_s;
        // With x filled the template reads "not a url 1", which is refused, and the ftp address of
        // the app is refused after it.
        QTest::newRow("template not a url, app url not http")
            << metricWidget(u"shop"_s, u"orders"_s, { { u"x"_s, u"1"_s } }) << QString();
        // Without a metric there is no key to look up, so the template stage is skipped even
        // though its parameters are all there.
        QTest::newRow("no metric goes to the app")
            << metricWidget(u"stripe"_s, std::nullopt, full) << u"https://dashboard.stripe.com"_s;
        QTest::newRow("unknown app") << metricWidget(u"linear"_s, u"issues"_s) << QString();
        QTest::newRow("app ids match exactly") << metricWidget(u"Stripe"_s, u"revenue"_s, full) << QString();

        // The metric set here must play no part: the template is found under custom/weather, built
        // from customMetricId.
        NotchWidget custom = metricWidget(u"custom"_s, u"ignored"_s, { { u"city"_s, u"Zürich"_s } });
        custom.kind = WidgetKind::customMetric;
        custom.customMetricId = u"weather"_s;
        QTest::newRow("custom metric template") << custom << u"https://weather.example/Z%C3%BCrich"_s;
        custom.customMetricId = std::nullopt;
        QTest::newRow("custom metric without id") << custom << u"https://apps.example"_s;
    }
    void resolution()
    {
        QFETCH(NotchWidget, widget);
        QFETCH(QString, url);
        const auto resolved = WidgetLink::resolve(widget, kCatalogue);
        // The encoded form is compared because the default form of toString would show ü in place
        // of %C3%BC.
        QCOMPARE(resolved ? resolved->toString(QUrl::FullyEncoded) : QString(), url);
    }

    void cataloguesCompareByBothMaps()
    {
        WidgetLink::Catalogue other = kCatalogue;
        QCOMPARE(other, kCatalogue);
        // Changes the app map alone, so a comparison that looked only at the templates would fail
        // here.
        other.byApp.insert(u"x"_s, u"https://x.io"_s);
        QVERIFY(other != kCatalogue);
    }
};

QTEST_GUILESS_MAIN(TestWidgetLink)
#include "tst_widget_link.moc"
