/*
 * Checks how a query and a chosen app filter the catalogue, how the cards are laid out, reused and
 * hovered, and what a click on one does to the notch layout. Data runs from the catalogue through
 * the pane's model to its sections, and from each section's metrics to cards that are looked up by
 * key. Most of the tests show a pane and read back its sections, cards and messages; the filter
 * and the preview frame are checked as static functions without one. The shared state is the
 * fixture's environment and m_pane, which must not outlive it.
 */
#include "catalogue_support.h"
#include "coordinator/custom_app_support.h"
#include "coordinator/environment_fixture.h"
#include "coordinator/layout_file.h"
#include "core/stores/app_paths.h"
#include "notch/model/notch_layout_model.h"
#include "notch/panel/busy_indicator.h"
#include "panes/browser/browse_card.h"
#include "panes/browser/new_widget.h"
#include "panes/browser/widget_browser_pane.h"
#include "panes/pane_artifacts.h"
#include "support/coro.h"
#include "tiles/theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl::test {

using Sections = QList<WidgetCatalogueModel::Section>;

// QObject has to be the first base for moc. The fixture is a private second base, so its members,
// such as m_env and m_server, are used like the class's own.
class TestWidgetBrowser : public QObject, EnvironmentFixture {
    Q_OBJECT

    std::unique_ptr<WidgetBrowserPane> m_pane;

    // Flattens sections into strings that are easy to compare and to read in a failure: the app
    // stripe with the metrics mrr and churn becomes "stripe:mrr,churn". The order of apps and
    // metrics is kept, so a wrong order fails too.
    static QStringList describe(const Sections& sections)
    {
        QStringList out;
        for (const WidgetCatalogueModel::Section& s : sections) {
            QStringList metrics;
            for (const MetricDescriptor& m : s.metrics)
                metrics << m.id;
            out << s.connector.id + u':' + metrics.join(u',');
        }
        return out;
    }

    // Both payment apps have mrr while churn belongs to stripe alone, so the rows can tell a match
    // on a metric from a match on an app.
    static QList<ConnectorCategoryGroup> sampleGroups()
    {
        return { { u"payments"_s, u"Payments"_s,
                     { catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s), catalogueMetric(u"churn"_s) }),
                         catalogueEntry(u"paddle"_s, { catalogueMetric(u"mrr"_s) }) } },
            { u"custom"_s, u"Custom"_s, { catalogueEntry(u"local.acme"_s, { catalogueMetric(u"acme/sales"_s) }) } } };
    }

    // Replaces any earlier pane; the reference is good until m_pane is set again or cleanup runs.
    // The wait sits in a lambda because the macro leaves with a plain return, which a method that
    // returns a reference cannot do. If the wait fails, the failure is recorded and the pane is
    // still returned.
    WidgetBrowserPane& openPane()
    {
        m_pane = std::make_unique<WidgetBrowserPane>(m_env.get());
        m_pane->resize(640, 420);
        m_pane->show();
        // Shown: the pane loads by itself.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m_pane->model().state().isLoaded(), 10000); }();
        return *m_pane;
    }

private slots:
    void init()
    {
        setUpEnvironment();
        makeEnvironment();
        signIn();
    }
    void cleanup()
    {
        // The pane was given a pointer to the environment, so it has to go first.
        m_pane.reset();
        tearDownEnvironment();
    }

    void sectionsFollowQueryAndSelection_data()
    {
        QTest::addColumn<QString>("query");
        // No value means that no app is chosen and the query alone decides.
        QTest::addColumn<std::optional<QString>>("selection");
        QTest::addColumn<QStringList>("sections");

        QTest::newRow("everything") << QString() << std::optional<QString>()
                                    << QStringList { u"stripe:mrr,churn"_s, u"paddle:mrr"_s,
                                           u"local.acme:acme/sales"_s };
        QTest::newRow("one app") << QString() << std::optional(u"paddle"_s) << QStringList { u"paddle:mrr"_s };
        // A match on a metric keeps just the metrics that match, so stripe loses mrr here. In the
        // next row the app's own name matches, and all of its metrics stay.
        QTest::newRow("metric words") << u"churn"_s << std::optional<QString>() << QStringList { u"stripe:churn"_s };
        QTest::newRow("app name matches all of it")
            << u"stripe"_s << std::optional<QString>() << QStringList { u"stripe:mrr,churn"_s };
        QTest::newRow("query and selection together")
            << u"mrr"_s << std::optional(u"paddle"_s) << QStringList { u"paddle:mrr"_s };
        // Query and selection both have to hold: stripe has churn, but the chosen app does not, so
        // nothing is left.
        QTest::newRow("selected app fails the query") << u"churn"_s << std::optional(u"paddle"_s) << QStringList {};
        // Blanks are not trimmed away to an empty query, which would list everything; three spaces
        // are searched for as they are and match nothing.
        QTest::newRow("blanks only") << u"   "_s << std::optional<QString>() << QStringList {};
        QTest::newRow("app gone from the catalogue") << QString() << std::optional(u"gone"_s) << QStringList {};
    }

    void sectionsFollowQueryAndSelection()
    {
        QFETCH(QString, query);
        QFETCH(std::optional<QString>, selection);
        QFETCH(QStringList, sections);

        QCOMPARE(describe(WidgetBrowser::browserSections(query, { selection }, sampleGroups())), sections);
    }

    void thePaneListsTheServersGroupsWithCustomLast()
    {
        // The manifest must be on disk before the reload finds it, and the app loaded before it
        // can be approved. The pane opens last, so its first load already includes the custom app.
        writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, appManifest(u"acme"_s));
        m_env->connectors().reload();
        approveEverything(*m_env);
        WidgetBrowserPane& pane = openPane();

        const QList<ConnectorCategoryGroup>& groups = pane.model().categoryGroups();
        QVERIFY(groups.size() >= 2);
        QCOMPARE(groups.constLast().label, u"Custom"_s);
        for (const ConnectorCategoryGroup& group : groups) {
            for (const ConnectorEntry& entry : group.connectors)
                QVERIFY(!entry.metrics.isEmpty());
        }
        QCOMPARE(pane.bodyText(), QString()); // cards, not a message
        // With no query and no selection there is one section for each loaded entry.
        QCOMPARE(pane.sections().size(),
            std::get<WidgetCatalogueModel::State::Loaded>(pane.model().state().value).entries.size());

        // Every card, the custom app's alone in its block too, is one column wide and in a column.
        QSet<int> lefts;
        // -1 means that no card has been measured yet; the first card's width becomes the measure
        // for the others.
        int width = -1;
        for (const WidgetCatalogueModel::Section& section : pane.sections()) {
            for (const MetricDescriptor& metric : section.metrics) {
                const BrowseCard* card = pane.card(BrowseCard::key(section.id(), metric.id));
                QVERIFY(card && card->isVisible());
                // Mapped to the pane, because cards in different blocks may have different parents
                // and their own positions could not be compared.
                const QRect frame(card->mapTo(&pane, QPoint(0, 0)), card->size());
                width = width < 0 ? frame.width() : width;
                // Spare pixels go one to a column.
                QVERIFY2(std::abs(frame.width() - width) <= 1,
                    qPrintable(u"%1 is %2 wide, not %3"_s.arg(card->accessibleName()).arg(frame.width()).arg(width)));
                lefts << frame.left();
            }
        }
        // Three different left edges mean three columns. A lone card that was centred or stretched
        // in its block would add another edge or fail the width check.
        QCOMPARE(lefts.size(), 3);
        saveArtifact(renderOverPanel(pane, 1), u"widget-browser@1x"_s);
        saveArtifact(renderOverPanel(pane, 2), u"widget-browser@2x"_s);
    }

    // Under the panel's look the grid scrolls with a thin dark bar without arrows, and the search
    // field's menu is dark.
    void searchAndSelectionCombineAndCardsAreKept()
    {
        WidgetBrowserPane& pane = openPane();
        const WidgetCatalogueModel::Section first = pane.sections().constFirst();
        const MetricDescriptor metric = first.metrics.constFirst();
        BrowseCard* card = pane.card(BrowseCard::key(first.id(), metric.id));
        QVERIFY(card);

        pane.setSelection({ first.id() });
        // Typed into the field rather than set with setQuery, so the path from the search field to
        // the query is tested too. The text is the start of this metric's own label, so at least
        // its card must stay.
        QTest::keyClicks(pane.searchField(), metric.label.left(4));
        QCOMPARE(pane.selection(), BrowseSelection { first.id() }); // typing keeps the selection
        QVERIFY(!pane.sections().isEmpty());
        for (const WidgetCatalogueModel::Section& s : pane.sections())
            QCOMPARE(s.id(), first.id());
        QCOMPARE(pane.card(BrowseCard::key(first.id(), metric.id)), card); // the same card, not a new one

        pane.setQuery(u"  "_s);
        // The message quotes the query as typed, with both blanks.
        QCOMPARE(pane.bodyText(), u"Nothing matches “  ”."_s);
        QCOMPARE(pane.selection(), BrowseSelection { first.id() });

        pane.setQuery(QString());
        // Clearing the query brings back all the metrics of the chosen app but not the other apps,
        // since the selection is still in force.
        QCOMPARE(pane.sections().size(), 1);
        QCOMPARE(pane.sections().constFirst().metrics, first.metrics);
    }

    // Typing and choosing apps one after the other: after each step the grid shows exactly the
    // sections' cards, each in its own place, in the sections' order.
    void theGridFollowsEachKeystrokeInOrder()
    {
        // Without an environment the test fills the model itself, before the pane is shown, and no
        // server takes part.
        m_pane = std::make_unique<WidgetBrowserPane>(nullptr);
        WidgetBrowserPane& pane = *m_pane;
        pane.resize(640, 420);
        const QList<ConnectorCategoryGroup> groups { { u"payments"_s, u"Payments"_s,
            { catalogueEntry(u"stripe"_s,
                  { catalogueMetric(u"mrr"_s), catalogueMetric(u"churn"_s), catalogueMetric(u"arr"_s),
                      catalogueMetric(u"refunds"_s), catalogueMetric(u"disputes"_s) }),
                catalogueEntry(u"paddle"_s, { catalogueMetric(u"mrr"_s), catalogueMetric(u"refunds"_s) }),
                catalogueEntry(u"shopify"_s, { catalogueMetric(u"orders"_s), catalogueMetric(u"arr"_s) }) } } };
        // The model takes the entries twice: grouped by category, and as one flat list inside the
        // loaded state. Building the list from the groups keeps both in the same order.
        QList<ConnectorEntry> entries;
        for (const ConnectorCategoryGroup& g : groups)
            entries.append(g.connectors);
        pane.model().setCategoryGroups(groups);
        pane.model().setState({ WidgetCatalogueModel::State::Loaded { entries } });
        pane.show();

        const auto shownCards = [&] {
            // Handling one layout request can post another for a parent or a nested widget, so the
            // queue is flushed several times before positions are read.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QList<BrowseCard*> cards;
            // Hidden cards are left out, since the pane may keep a card that the query filters
            // away. findChildren gives no order on screen, hence the sort below.
            for (BrowseCard* card : pane.findChildren<BrowseCard*>())
                if (card->isVisibleTo(&pane))
                    cards.append(card);
            // Gives y before x, so that comparing pairs reads the grid row by row: a card at x
            // 200, y 0 comes before one at x 0, y 100.
            const auto at = [&](BrowseCard* card) {
                const QPoint p = card->mapTo(&pane, QPoint());
                return std::pair(p.y(), p.x());
            };
            std::sort(cards.begin(), cards.end(), [&](BrowseCard* a, BrowseCard* b) { return at(a) < at(b); });
            QStringList keys;
            for (qsizetype i = 0; i < cards.size(); ++i) {
                keys << cards.at(i)->key();
                // Two cards in one spot would still give the right keys, so the extra entry is
                // there to make the comparison fail.
                if (i > 0 && at(cards.at(i)) == at(cards.at(i - 1)))
                    keys << u"(on top of the last)"_s;
            }
            return keys;
        };
        const auto wanted = [&] {
            QStringList keys;
            for (const WidgetCatalogueModel::Section& s : pane.sections())
                for (const MetricDescriptor& m : s.metrics)
                    keys << BrowseCard::key(s.id(), m.id);
            return keys;
        };
        // Each step changes either the query or the app, not both. The steps add letters, take
        // them away, jump between unrelated words and pass through "zz", which matches nothing, so
        // that the grid also has to fill again from empty.
        const std::pair<QString, std::optional<QString>> steps[] { { QString(), std::nullopt },
            { u"r"_s, std::nullopt }, { u"re"_s, std::nullopt }, { u"ref"_s, std::nullopt }, { u"re"_s, std::nullopt },
            { u"r"_s, std::nullopt }, { u"ar"_s, std::nullopt }, { u"a"_s, std::nullopt }, { QString(), std::nullopt },
            { QString(), u"paddle"_s }, { u"r"_s, u"paddle"_s }, { u"r"_s, std::nullopt },
            { u"orders"_s, std::nullopt }, { u"zz"_s, std::nullopt }, { u"mrr"_s, std::nullopt },
            { QString(), std::nullopt } };
        for (const auto& [query, app] : steps) {
            pane.setQuery(query);
            pane.setSelection({ app });
            // Read after both setters, since it comes from the pane's current sections. The test
            // therefore checks that the grid agrees with the sections; the filter itself has its
            // own test above.
            const QStringList expected = wanted();
            QCOMPARE(shownCards(), expected);
            QCOMPARE(pane.bodyText().isEmpty(), !expected.isEmpty());
        }
    }

    void cardsPreviewSampleFiguresAndHover()
    {
        WidgetBrowserPane& pane = openPane();
        const WidgetCatalogueModel::Section section = pane.sections().constFirst();
        QVERIFY(section.metrics.size() >= 2);
        BrowseCard* a = pane.card(BrowseCard::key(section.id(), section.metrics.at(0).id));
        BrowseCard* b = pane.card(BrowseCard::key(section.id(), section.metrics.at(1).id));
        // The pointer is null unless the preview's state holds a series, so it is checked before
        // use.
        const MetricSeries* series = a->preview().state.series();
        QVERIFY(series);
        QCOMPARE(series->value, SamplePreview::baseValue(section.metrics.at(0).unit));
        QVERIFY(a->preview().widget.id.startsWith(u"browse-"_s));
        QCOMPARE(a->accessibleName(), u"Add "_s + section.metrics.at(0).label);

        // Straight from A onto B, A's leave reported late: B stays hovered.
        hover(a, true);
        // A leave may clear hoveredID just when it still names the card being left. If A's late
        // leave cleared it regardless, B would lose its highlight with the pointer still on it.
        hover(b, true);
        hover(a, false);
        QCOMPARE(pane.hoveredID(), std::optional(b->key()));
        // The emphasis changes over time, so both cards are waited for; rendering B earlier could
        // catch its badge half drawn.
        QTRY_COMPARE(b->emphasis(), 1.0);
        QTRY_COMPARE(a->emphasis(), 0.0);
        const QImage image = renderOverPanel(*b, 2);
        // The badge's accent circle at the top right, the border along the edge.
        const QPointF badge(b->width() - 5 - 8.5, 5 + 3);
        // The mask drops the alpha byte, so the two colours are compared by red, green and blue
        // alone.
        QCOMPARE(QColor(pixelAt(image, badge)).rgb() & 0xffffff, NotchTheme::accent().rgb() & 0xffffff);
        hover(b, false);
        QCOMPARE(pane.hoveredID(), std::nullopt);
    }

    void clickingACardAddsAWidgetAndOpensTheConfigurator()
    {
        WidgetBrowserPane& pane = openPane();
        // Editing is switched on first so that the check below shows the click ending it.
        m_env->layoutModel().setIsEditing(true);
        const qint64 generation = m_env->refresher().refreshGeneration();
        const WidgetCatalogueModel::Section section = pane.sections().constFirst();
        pane.card(BrowseCard::key(section.id(), section.metrics.constFirst().id))->click();
        // The widget is added some time after the click returns, so the layout is polled.
        QTRY_COMPARE(m_env->layoutModel().layout().widgets.size(), 1);

        const QList<NotchWidget>& widgets = m_env->layoutModel().layout().widgets;
        QCOMPARE(widgets.size(), 1);
        const NotchWidget added = widgets.constFirst();
        QCOMPARE(added.size, WidgetSize::twoByTwo);
        QCOMPARE(added.metric, std::optional(section.metrics.constFirst().id));
        QVERIFY(added.id.startsWith(u"w_"_s));
        // Loaded again through LayoutFile, which shows that the new widget was stored and not just
        // added to the model.
        QCOMPARE(LayoutFile::loadLayout(m_clock).widgets.constFirst().id, added.id);
        QVERIFY(!m_env->layoutModel().isEditing());
        QVERIFY(m_port->calls.contains(u"beginConfiguring %1 new"_s.arg(added.id)));
        QTRY_VERIFY(m_env->refresher().refreshGeneration() > generation);
        QCOMPARE(pane.problem(), std::nullopt);
    }

    void aFullGridSaysHowToMakeRoom()
    {
        WidgetBrowserPane& pane = openPane();
        NotchLayoutModel& layout = m_env->layoutModel();
        const WidgetCatalogueModel::Section section = pane.sections().constFirst();
        // Adds widgets until the layout refuses one. The limit of 100 merely ends the loop if it
        // never does.
        for (int i = 0; i < 100; ++i) {
            NotchWidget filler = makeNewWidget(u"fill%1"_s.arg(i), section.connector, section.metrics.constFirst());
            if (!layout.addWidget(filler))
                break;
        }
        const NotchLayout before = layout.layout();
        const qint64 generation = m_env->refresher().refreshGeneration();

        pane.card(BrowseCard::key(section.id(), section.metrics.constFirst().id))->click();
        QTRY_VERIFY(pane.problem());

        QCOMPARE(pane.problem(), std::optional(WidgetBrowser::noRoomText.toString()));
        // A refused click leaves no trace beyond its sentence: the layout equals the copy taken
        // before, no refresh was started and no configurator was opened.
        QCOMPARE(layout.layout(), before);
        QCOMPARE(m_env->refresher().refreshGeneration(), generation);
        // The recorded call carries the widget's id, which is not known here, so the calls are
        // joined and searched for the bare word; contains on the list would compare whole entries.
        QVERIFY(!m_port->calls.join(u'\n').contains(u"beginConfiguring"_s));
    }

    void aFailedCatalogueShowsItsSentence()
    {
        // The answer is held back for 400 ms so that the loading look can be checked and rendered
        // before the failure replaces it.
        m_server->script(u"GET"_s, u"v1/connectors"_s,
            dev::ScriptedAnswer::problem(500, u"down"_s, u"Down"_s).withDelay(std::chrono::milliseconds(400)));
        m_pane = std::make_unique<WidgetBrowserPane>(m_env.get());
        m_pane->resize(640, 300);
        QCOMPARE(m_pane->bodyText(), u"Loading widgets…"_s);
        // The indicator turns while it is on screen, not merely while loading is going on: the
        // text is already there, but the turning starts with show.
        QVERIFY(!m_pane->loadingIndicator()->isTurning()); // not on screen yet
        m_pane->show();
        QVERIFY(m_pane->loadingIndicator()->isVisible() && m_pane->loadingIndicator()->isTurning());
        QVERIFY(!m_pane->warningSymbol()->isVisible());
        saveArtifact(renderOverPanel(*m_pane, 1), u"widget-browser-loading@1x"_s);
        saveArtifact(renderOverPanel(*m_pane, 2), u"widget-browser-loading@2x"_s);

        QTRY_COMPARE_WITH_TIMEOUT(m_pane->bodyText(), u"Could not load the app catalogue."_s, 10000);
        QVERIFY(m_pane->warningSymbol()->isVisible());
        QVERIFY(!m_pane->loadingIndicator()->isVisible() && !m_pane->loadingIndicator()->isTurning());
        saveArtifact(renderOverPanel(*m_pane, 1), u"widget-browser-failed@1x"_s);
        saveArtifact(renderOverPanel(*m_pane, 2), u"widget-browser-failed@2x"_s);

        // The failure gives way to cards: nothing is left turning or warning behind them.
        serveCatalogue(*m_server, sampleGroups());
        m_pane->reload();
        QTRY_COMPARE(m_pane->bodyText(), QString());
        QVERIFY(!m_pane->loadingIndicator()->isTurning() && !m_pane->warningSymbol()->isVisible());
    }

    void tallPreviewsKeepTheirHeightAndShowTheirTop_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("shown");
        // A row is 84 high with a gap of 10 between rows: three rows give 3 * 84 + 2 * 10 = 272.
        // What is shown stops at the height of two rows, 178, so three and four rows are cut and
        // one row keeps its 84.
        QTest::newRow("one row, at the top") << 1 << 84.0 << 84.0;
        QTest::newRow("two rows, the whole card") << 2 << 178.0 << 178.0;
        QTest::newRow("three rows, cut") << 3 << 272.0 << 178.0;
        QTest::newRow("four rows, cut") << 4 << 366.0 << 178.0;
    }

    void tallPreviewsKeepTheirHeightAndShowTheirTop()
    {
        QFETCH(int, rows);
        QFETCH(double, height);
        QFETCH(double, shown);
        constexpr double width = 150;
        const BrowseCard::PreviewFrame frame = BrowseCard::previewFrame(WidgetSize(2, rows), width);
        QCOMPARE(frame.tile, QRectF(0, 0, width, height));
        QCOMPARE(frame.clip, QRectF(0, 0, width, shown));

        // Drawn, the card holds the top of the tile at its own height, not the tile squeezed in.
        const ConnectorEntry entry = catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s, MetricUnit::currency) });
        WidgetTile tile = BrowseCard::previewTile(entry, entry.metrics.constFirst());
        // Set after previewTile has built the tile, to replace the size it chose with the number
        // of rows under test.
        tile.widget.size = WidgetSize(2, rows);
        // Paints either the card's preview or the bare tile into an image of the same width. With
        // the device pixel ratio set, both paint in logical units at any scale, and the
        // transparent backdrop lets every painted pixel be told from an untouched one.
        const auto draw = [&](double tall, qreal scale, bool asCard, QColor backdrop = Qt::transparent) {
            QImage image((QSizeF(width, tall) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(backdrop);
            QPainter painter(&image);
            if (asCard)
                BrowseCard::paintPreview(painter, tile, width, nullptr);
            else
                tile.paint(painter, QRectF(0, 0, width, tall));
            return image;
        };
        const QImage card = draw(BrowseCard::previewHeight, 2, true);
        const QImage whole = draw(height, 2, false);
        // Both images are drawn at scale 2, so 178 units are 356 rows of pixels.
        const int shownPixels = int(shown * 2);
        // Two blank images would pass the comparison below, so the card must have painted
        // something first.
        QVERIFY(touchedInside(card, frame.clip) > 0);
        QCOMPARE(card.copy(0, 0, card.width(), shownPixels), whole.copy(0, 0, whole.width(), shownPixels));
        QCOMPARE(touchedOutside(card, frame.clip), 0);
        // The saved pictures get an opaque dark backdrop, unlike the transparent images that were
        // compared.
        for (const qreal scale : { 1, 2 })
            saveArtifact(draw(BrowseCard::previewHeight, scale, true, QColor(28, 28, 30)),
                u"browse-card-%1-rows@%2x"_s.arg(rows).arg(scale));
    }
};

} // namespace bl::test

QTEST_MAIN(bl::test::TestWidgetBrowser)
#include "tst_widget_browser.moc"
