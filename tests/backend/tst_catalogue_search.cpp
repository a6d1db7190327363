/*
 * Checks how locally made apps turn into catalogue entries, and which entries and metrics a text
 * query finds. The first tests build LocalApp values, convert them to a ConnectorEntry, a group or
 * a MetricApp, and compare the result with an expectation put together by hand. The search tests
 * run against one fixed list of four entries, and describe() flattens the results into short
 * strings, so a table row states entries, metrics and order at once. The helpers build fresh
 * values on each call, so no test depends on what another one did.
 */
#include "backend/local_catalogue.h"
#include "backend/widget_search.h"
#include "core/logic/app_catalog.h"

#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Help and methodology get the same words in each metric. A search row looks for "hidden" and
// expects nothing, which shows that neither field is searched.
MetricDescriptor metric(const QString& id, const QString& label, const QString& shortLabel,
    std::optional<QList<QString>> keywords = std::nullopt)
{
    MetricDescriptor m;
    m.id = id;
    m.label = label;
    m.shortLabel = shortLabel;
    m.keywords = std::move(keywords);
    m.help = u"hidden help words"_s;
    m.methodology = u"hidden methodology words"_s;
    return m;
}

// Passing {} for the keywords leaves the optional empty, the same as std::nullopt, and not an
// engaged empty list.
ConnectorEntry entry(const QString& id, const QString& name, const QString& category, const QString& tagline,
    std::optional<QList<QString>> keywords, QList<MetricDescriptor> metrics)
{
    ConnectorEntry e;
    e.id = id;
    e.name = name;
    e.category = category;
    e.tagline = tagline;
    e.keywords = std::move(keywords);
    e.metrics = std::move(metrics);
    e.status = u"available"_s;
    return e;
}

// The search rows depend on where each word stands here. "developer" occurs only as a category and
// "lemonsqueezy" only as an id, since the name has a space; changing a text can make such a row
// pass or fail for another reason.
QList<ConnectorEntry> catalogue()
{
    return {
        entry(u"stripe"_s, u"Stripe"_s, u"payments"_s, u"Payments for internet businesses"_s,
            QList<QString> { u"billing"_s },
            { metric(u"revenue"_s, u"Revenue"_s, u"Rev"_s, QList<QString> { u"sales"_s }),
                metric(u"mrr"_s, u"Monthly recurring revenue"_s, u"MRR"_s),
                metric(u"new_customers"_s, u"New customers"_s, u"Customers"_s) }),
        entry(u"github"_s, u"GitHub"_s, u"developer"_s, u"Code hosting"_s, std::nullopt,
            { metric(u"stars"_s, u"Stargazers"_s, u"Stars"_s),
                metric(u"actions_runs"_s, u"Workflow executions"_s, u"Runs"_s) }),
        entry(u"lemonsqueezy"_s, u"Lemon Squeezy"_s, u"store"_s, u"Merchant of record"_s, std::nullopt,
            { metric(u"orders"_s, u"Orders"_s, u"Orders"_s), metric(u"revenue"_s, u"Revenue"_s, u"Revenue"_s) }),
        entry(u"plausible"_s, u"Plausible"_s, u"analytics"_s, u"Privacy-friendly analytics"_s, std::nullopt, {}),
    };
}

// Each result as "entry:metric,metric".
QStringList describe(const QList<WidgetSearchResult>& results)
{
    // An entry without metrics keeps its colon, as in "plausible:", so an entry found with no
    // metrics differs from an entry not found.
    QStringList out;
    for (const WidgetSearchResult& r : results) {
        QStringList ids;
        for (const MetricDescriptor& m : r.metrics)
            ids.append(m.id);
        out.append(r.id() + u':' + ids.join(u','));
    }
    return out;
}

// The name is the id in capitals, which is where "WEATHER" and "SALES" in the expected values come
// from. Without metrics the app still converts to an entry but is left out of the custom group.
LocalCatalogue::LocalApp localApp(const QString& id, bool withMetrics = true)
{
    LocalCatalogue::LocalApp app;
    app.id = id;
    app.name = id.toUpper();
    app.tagline = u"Made here"_s;
    if (withMetrics)
        app.metrics = { metric(u"m1"_s, u"First"_s, u"1st"_s) };
    return app;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data fills the
// table for the slot of the same name.
class TestCatalogueSearch : public QObject {
    Q_OBJECT

private slots:
    void localEntryFields();
    void customGroupKeepsAppsWithMetrics();
    void metricAppOfEntries_data();
    void metricAppOfEntries();
    void tokens_data();
    void tokens();
    void search_data();
    void search();
    void resultsFollowTheEntryOrder();
    void unicodeForms_data();
    void unicodeForms();
};

void TestCatalogueSearch::localEntryFields()
{
    QCOMPARE(LocalCatalogue::entryId(u"weather"_s), u"local.weather"_s);

    LocalCatalogue::LocalApp app = localApp(u"weather"_s);
    app.name = u"Weather"_s;
    app.tagline = u"Rain and sun"_s;
    app.keywords = { u"rain"_s, u"uv"_s };
    app.icon = CustomAppIcon { CustomAppIcon::Emoji { u"☀️"_s } };
    app.iconFile = QUrl::fromLocalFile(u"/apps/weather/icon.png"_s);

    ConnectorEntry expected;
    expected.id = u"local.weather"_s;
    expected.name = u"Weather"_s;
    expected.category = u"custom"_s;
    expected.tagline = u"Rain and sun"_s;
    expected.docsUrl = u""_s;
    expected.accentColor = u"D819C2"_s;
    // The two fixed keywords come first, then the app's own in their given order.
    expected.keywords = QList<QString> { u"custom"_s, u"local"_s, u"rain"_s, u"uv"_s };
    expected.authMode = u"api_key"_s;
    expected.metrics = app.metrics;
    expected.status = u"available"_s;
    expected.minAppVersion = u"0.0.0"_s;
    expected.customIcon = app.icon;
    expected.customIconFile = app.iconFile;

    const ConnectorEntry made = app.catalogueEntry();
    QCOMPARE(made.toJson(), expected.toJson());
    QVERIFY(made == expected);
    // Ties the colour literal above to the built-in custom app: changing the colour in one place
    // only fails here.
    QCOMPARE(made.accentColor, AppCatalog::app(u"custom"_s).accentHex);
    QVERIFY(!made.dashboardUrl && !made.oauth && !made.notifications);
    QVERIFY(made.fields.isEmpty() && made.connections.isEmpty());

    // Without keywords of its own it still carries the two fixed ones.
    QCOMPARE(localApp(u"x"_s).catalogueEntry().keywords, (QList<QString> { u"custom"_s, u"local"_s }));

    // An app without metrics still gets its entry, and "b" stays ahead of "a" because the input
    // order is kept, not sorted.
    const QList<ConnectorEntry> entries = LocalCatalogue::entries({ localApp(u"b"_s), localApp(u"a"_s, false) });
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].id, u"local.b"_s);
    QCOMPARE(entries[1].id, u"local.a"_s);
    QVERIFY(LocalCatalogue::entries({}).isEmpty());
}

// Unlike entries(), customGroup() drops apps without metrics, and it returns an empty optional
// when none remain. Of the three apps below, "two" is dropped and the others keep their order.
void TestCatalogueSearch::customGroupKeepsAppsWithMetrics()
{
    QVERIFY(!LocalCatalogue::customGroup({}));
    QVERIFY(!LocalCatalogue::customGroup({ localApp(u"a"_s, false), localApp(u"b"_s, false) }));

    const auto group
        = LocalCatalogue::customGroup({ localApp(u"one"_s), localApp(u"two"_s, false), localApp(u"three"_s) });
    QVERIFY(group);
    QCOMPARE(group->id, u"custom"_s);
    QCOMPARE(group->label, u"Custom"_s);
    QCOMPARE(group->connectors.size(), 2);
    QCOMPARE(group->connectors[0], localApp(u"one"_s).catalogueEntry());
    QCOMPARE(group->connectors[1].id, u"local.three"_s);
}

void TestCatalogueSearch::metricAppOfEntries_data()
{
    QTest::addColumn<ConnectorEntry>("entry");
    QTest::addColumn<MetricApp>("expected");

    // A local entry with neither an icon nor an icon file falls back to this built-in app.
    const MetricApp custom = AppCatalog::app(u"custom"_s);
    const CustomAppIcon emoji { CustomAppIcon::Emoji { u"🌧"_s } };
    const CustomAppIcon borrowed { CustomAppIcon::App { u"stripe"_s } };

    LocalCatalogue::LocalApp plain = localApp(u"weather"_s);
    QTest::newRow("local, no icon") << plain.catalogueEntry() << custom;

    LocalCatalogue::LocalApp withEmoji = localApp(u"weather"_s);
    withEmoji.icon = emoji;
    QTest::newRow("local, emoji") << withEmoji.catalogueEntry()
                                  << MetricApp::forCustomApp(u"local.weather"_s, u"WEATHER"_s, emoji, std::nullopt);

    // The capital in the id must survive: the expected id is "local.Sales", not a lower-cased
    // form.
    LocalCatalogue::LocalApp withBorrowed = localApp(u"Sales"_s);
    withBorrowed.icon = borrowed;
    QTest::newRow("local, borrowed icon")
        << withBorrowed.catalogueEntry()
        << MetricApp::forCustomApp(u"local.Sales"_s, u"SALES"_s, borrowed, std::nullopt);

    // The icon file is set as a URL but expected as a plain local path, so the conversion has to
    // strip the file scheme.
    LocalCatalogue::LocalApp withFile = localApp(u"weather"_s);
    withFile.iconFile = QUrl::fromLocalFile(u"/apps/weather/icon.png"_s);
    QTest::newRow("local, icon file only")
        << withFile.catalogueEntry()
        << MetricApp::forCustomApp(u"local.weather"_s, u"WEATHER"_s, std::nullopt, u"/apps/weather/icon.png"_s);

    // The name "Whatever" must not show up in the result: a built-in entry is looked up by its id
    // alone.
    QTest::newRow("built-in") << entry(u"stripe"_s, u"Whatever"_s, {}, {}, {}, {}) << AppCatalog::app(u"stripe"_s);
    ConnectorEntry upper = withEmoji.catalogueEntry();
    upper.id = u"LOCAL.weather"_s;
    // The prefix test is case-sensitive; the catalogue lookup then still knows a local id.
    QTest::newRow("prefix in capitals") << upper << custom;
    // The expectation is whatever the catalogue answers for an id it does not know, so this row
    // checks that both ways agree and not a particular value.
    QTest::newRow("unknown") << entry(u"acme"_s, u"Acme"_s, {}, {}, {}, {}) << AppCatalog::app(u"acme"_s);
}

// The id and the symbol are compared first because QCOMPARE prints both values, while the final
// QVERIFY only says that something differs.
void TestCatalogueSearch::metricAppOfEntries()
{
    QFETCH(ConnectorEntry, entry);
    QFETCH(MetricApp, expected);
    const MetricApp app = entry.metricApp();
    QCOMPARE(app.id, expected.id);
    QCOMPARE(app.symbol, expected.symbol);
    QVERIFY(app == expected);
}

// Queries are lower-cased and cut at spaces and commas, and empty pieces are dropped: in "Revenue,
// MRR" the comma and the space touch, yet only two tokens result.
void TestCatalogueSearch::tokens_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("comma and space") << u"Revenue, MRR"_s << QStringList { u"revenue"_s, u"mrr"_s };
    QTest::newRow("only separators") << u" ,, , "_s << QStringList {};
    QTest::newRow("empty") << QString() << QStringList {};
    // A tab, a no-break space and a semicolon all stay inside one token.
    QTest::newRow("other blanks do not cut") << u"a\tb\u00A0c;d"_s << QStringList { u"a\tb\u00A0c;d"_s };
    QTest::newRow("comma without space") << u"stars,RUNS"_s << QStringList { u"stars"_s, u"runs"_s };
}

void TestCatalogueSearch::tokens()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QCOMPARE(WidgetSearch::tokens(query), expected);
}

// A metric is listed when each token occurs either in its entry's text or in the metric's own. An
// entry whose own text holds all the tokens therefore brings all its metrics, and it is found even
// if it has none.
void TestCatalogueSearch::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no query: every entry, no metrics")
        << u""_s << QStringList { u"stripe:"_s, u"github:"_s, u"lemonsqueezy:"_s, u"plausible:"_s };
    QTest::newRow("only separators") << u", , ,"_s
                                     << QStringList { u"stripe:"_s, u"github:"_s, u"lemonsqueezy:"_s, u"plausible:"_s };
    QTest::newRow("entry name: all metrics") << u"STRIPE"_s << QStringList { u"stripe:revenue,mrr,new_customers"_s };
    QTest::newRow("entry keyword") << u"billing"_s << QStringList { u"stripe:revenue,mrr,new_customers"_s };
    QTest::newRow("entry without metrics") << u"privacy"_s << QStringList { u"plausible:"_s };
    QTest::newRow("one metric's label") << u"customers"_s << QStringList { u"stripe:new_customers"_s };
    // "mrr" is the short label and "revenue" ends the long one, so this metric holds both words.
    // The metric called revenue lacks "mrr" and drops out.
    QTest::newRow("both words in one metric") << u"Revenue, MRR"_s << QStringList { u"stripe:mrr"_s };
    // "hosting" comes from GitHub's tagline and "runs" from the metric; stars has the first
    // through its entry but not the second.
    QTest::newRow("tagline plus short label") << u"hosting runs"_s << QStringList { u"github:actions_runs"_s };
    // Metric ids are searched, although entry ids are not, as the "id only" row shows.
    QTest::newRow("entry name plus metric id") << u"github actions_"_s << QStringList { u"github:actions_runs"_s };
    QTest::newRow("metric keyword") << u"sales"_s << QStringList { u"stripe:revenue"_s };
    QTest::newRow("substring, no word boundary") << u"gaze"_s << QStringList { u"github:stars"_s };
    QTest::newRow("id only") << u"lemonsqueezy"_s << QStringList {};
    QTest::newRow("category only") << u"developer"_s << QStringList {};
    QTest::newRow("help and methodology") << u"hidden"_s << QStringList {};
    // Each word occurs in a different GitHub metric. Tokens are not pooled across metrics, so
    // neither metric holds both.
    QTest::newRow("words over two metrics") << u"stars runs"_s << QStringList {};
    QTest::newRow("results in entry order")
        << u"revenue"_s << QStringList { u"stripe:revenue,mrr"_s, u"lemonsqueezy:revenue"_s };
}

void TestCatalogueSearch::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(WidgetSearch::search(query, catalogue())), expected);
}

void TestCatalogueSearch::resultsFollowTheEntryOrder()
{
    QList<ConnectorEntry> reversed = catalogue();
    std::reverse(reversed.begin(), reversed.end());
    // "or" matches two entries by their own text and one by a metric: the order is the list's.
    const QStringList forward { u"stripe:revenue,mrr,new_customers"_s, u"github:actions_runs"_s,
        u"lemonsqueezy:orders,revenue"_s };
    // Stripe matches through "for" and Lemon Squeezy through "record" in their taglines, so all
    // their metrics come. GitHub matches only through "Workflow", and Plausible has no "or" at
    // all. Reversing the strings leaves the metrics inside each one in place.
    QStringList backward = forward;
    std::reverse(backward.begin(), backward.end());
    QCOMPARE(describe(WidgetSearch::search(u"or"_s, catalogue())), forward);
    QCOMPARE(describe(WidgetSearch::search(u"or"_s, reversed)), backward);

    // The whole entry comes back, metrics in their own order.
    const auto results = WidgetSearch::search(u"stripe"_s, catalogue());
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].app, catalogue()[0]);
    QCOMPARE(results[0].metrics, catalogue()[0].metrics);
}

void TestCatalogueSearch::unicodeForms_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("occurs");

    // Both strings read the same on screen: the first uses one code point per accented letter, the
    // second a base letter followed by a combining mark.
    const QString composed = u"Caf\u00E9 Cr\u00E8me"_s;
    const QString decomposed = u"Cafe\u0301 Cre\u0300me"_s;

    QTest::newRow("decomposed query, composed text") << u"cafe\u0301"_s << composed << true;
    QTest::newRow("composed query, decomposed text") << u"caf\u00E9"_s << decomposed << true;
    // The token goes straight to occurs() without passing through tokens(), so occurs() has to
    // ignore case by itself.
    QTest::newRow("upper case accented") << u"CR\u00C8ME"_s << composed << true;
    QTest::newRow("no accent folding") << u"cafe"_s << composed << false;
    // A plain comparison of code units would find "cafe" here, because the mark only follows the
    // e. The match must not end between a letter and its mark.
    QTest::newRow("base letter inside a decomposed one") << u"cafe"_s << decomposed << false;
    QTest::newRow("up to the accented letter") << u"caf"_s << decomposed << true;
    // Unicode has no single code point for this pair, so composing the text is not enough to keep
    // the q and its mark together.
    QTest::newRow("mark without a composed form") << u"q"_s << u"q\u0301"_s << false;
    QTest::newRow("the same mark without a composed form") << u"q\u0301"_s << u"Q\u0301x"_s << true;
    // The first e is refused because a mark follows it, and the search must go on to the plain e
    // at the end.
    QTest::newRow("later occurrence on a boundary") << u"e"_s << u"e\u0301 e"_s << true;
}

void TestCatalogueSearch::unicodeForms()
{
    QFETCH(QString, token);
    QFETCH(QString, text);
    QFETCH(bool, occurs);
    QCOMPARE(WidgetSearch::occurs(token, text), occurs);

    // The same through a whole search over an entry named by the text.
    const QList<ConnectorEntry> entries { entry(u"x"_s, text, {}, {}, std::nullopt, {}) };
    // The name is the only text given that a search looks at, so the hit count depends on it
    // alone.
    QCOMPARE(WidgetSearch::search(token, entries).size(), occurs ? 1 : 0);
}

// Starts without a GUI application, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestCatalogueSearch)
#include "tst_catalogue_search.moc"
