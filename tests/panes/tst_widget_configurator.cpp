/*
 * Drives the widget configurator through a real environment and a scripted server, checking what
 * the panel shows, what lands in the layout model and file, and when new data is asked for. A
 * typical test scripts the catalogue answer, starts the environment with one widget "w1", builds a
 * WidgetConfigPanel or a bare WidgetConfigState on it, and runs reloadDraft() before looking at
 * anything that depends on the metric. Edits go through the state's setters and are read back from
 * the layout, so the draft itself is never the proof. The later tests render widgets to images and
 * sample pixels, since colours and shapes can't be read from properties.
 */
#include "base/task.h"
#include "configurator_fixture.h"
#include "coordinator/custom_app_support.h"
#include "coordinator/environment_fixture.h"
#include "coordinator/layout_file.h"
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "notch/model/notch_layout_model.h"
#include "notch/panel/panel_buttons.h"
#include "notch/panel/signed_out_prompt.h"
#include "panes/configurator/connect_button.h"
#include "panes/configurator/widget_config_panel.h"
#include "panes/pane_artifacts.h"
#include "platform/gui/surface_look.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"
#include "support/surface_probe.h"
#include "tiles/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace bl::test {

// The environment, server, clock and port used below are inherited from ConfiguratorFixture.
// QObject has to stay the first base, because moc requires it.
class TestWidgetConfigurator : public QObject, ConfiguratorFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every test function and every data row, so no row
    // sees the layout, scripts or requests of the one before.
    void init() { setUpConfigurator(); }
    void cleanup() { tearDownEnvironment(); }

    // The rows pin down how a range is fitted: one that is too short moves up to the shortest
    // range on offer, one that is too long moves down to the longest. With weekly data 90d and 12m
    // are offered, so 7d and 30d both become 90d; with hourly and daily data the longest is 30d,
    // so 12m becomes 30d.
    void theRangeMovesOntoOneTheMetricOffers_data()
    {
        QTest::addColumn<QList<Granularity>>("granularities");
        QTest::addColumn<TimeRange>("start");
        QTest::addColumn<TimeRange>("fitted");
        QTest::addColumn<QStringList>("offered");

        QTest::newRow("weekly, from 7d") << QList { Granularity::week, Granularity::month } << TimeRange::week
                                         << TimeRange::quarter << QStringList { u"90d"_s, u"12m"_s };
        QTest::newRow("weekly, from 30d") << QList { Granularity::week, Granularity::month } << TimeRange::month
                                          << TimeRange::quarter << QStringList { u"90d"_s, u"12m"_s };
        QTest::newRow("daily, from 12m") << QList { Granularity::hour, Granularity::day } << TimeRange::year
                                         << TimeRange::month << QStringList { u"24h"_s, u"7d"_s, u"30d"_s };
        // Daily data alone offers no 24h; the hourly row above does. 7d is on offer, so it must
        // stay as it is.
        QTest::newRow("offered range kept")
            << QList { Granularity::day } << TimeRange::week << TimeRange::week << QStringList { u"7d"_s, u"30d"_s };
        // An empty list puts no limit on the ranges: all five stay on offer and 12m is kept.
        QTest::newRow("no granularities") << QList<Granularity> {} << TimeRange::year << TimeRange::year
                                          << QStringList { u"24h"_s, u"7d"_s, u"30d"_s, u"90d"_s, u"12m"_s };
    }

    void theRangeMovesOntoOneTheMetricOffers()
    {
        QFETCH(QList<Granularity>, granularities);
        QFETCH(TimeRange, start);
        QFETCH(TimeRange, fitted);
        QFETCH(QStringList, offered);
        serveOne(catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s, MetricUnit::currency, granularities) }));
        // The fetched column named start hides the fixture's start() here, hence the explicit
        // this.
        this->start(widgetOf(u"stripe"_s, u"mrr"_s, start));
        WidgetConfigPanel panel(u"w1"_s, m_env.get());

        // While loading every range is offered and nothing moves.
        QCOMPARE(panel.state().offeredRanges(widgetOf(u"stripe"_s, u"mrr"_s, start)).size(), 5);
        // Fitting happens inside this load, once the metric's granularities are known; the
        // comparisons below must come after it.
        run(panel.state().reloadDraft());

        // The move has to reach the live model and the saved file alike, otherwise the old range
        // would come back with the next load from disk.
        QCOMPARE(inLayout(*m_env, u"w1"_s)->range, fitted);
        QCOMPARE(LayoutFile::loadLayout(m_clock).widgets.constFirst().range, fitted);
        // A moved range needs other data, so it asks for a refresh; a range that was already on
        // offer must cause none.
        QCOMPARE(refreshAsked(), fitted != start);
        QCOMPARE(items(panel.rangePicker()), offered);
        QCOMPARE(panel.rangePicker()->currentText(), rawValue(fitted));
    }

    // The load suspends while the catalogue is fetched, and the layout can change in that gap. The
    // fitted range must be written onto the widget as it stands afterwards, not onto a copy taken
    // before the wait.
    void fittingStartsFromTheLayoutNotTheDraftTakenBeforeTheLoad()
    {
        serveOne(
            catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s, MetricUnit::currency, { Granularity::week }) }));
        start(widgetOf(u"stripe"_s, u"mrr"_s, TimeRange::month));
        WidgetConfigState state(u"w1"_s, m_env.get());
        bool done = false;
        // The coroutine gets its pointers as parameters, which are copied into its frame, rather
        // than as captures, which would live in the lambda object. Both point at locals of this
        // test, so the test waits for done before it reads the result.
        auto task = [](WidgetConfigState* s, bool* flag) -> QCoro::Task<void> {
            co_await s->reloadDraft();
            *flag = true;
        };
        spawn(task(&state, &done));
        QVERIFY(!done); // the catalogue is still on its way
        // Meanwhile the pane resizes the widget and the user renames it elsewhere.
        NotchWidget changed = *inLayout(*m_env, u"w1"_s);
        // This edit goes straight to the layout model, past the state, so the state's earlier copy
        // still lacks the name.
        changed.name = u"Renamed"_s;
        m_env->layoutModel().replaceWidget(changed);
        QTRY_VERIFY(done);

        const NotchWidget after = *inLayout(*m_env, u"w1"_s);
        // Both changes must survive: 30d was fitted to 90d for the weekly metric, and the new name
        // is still there. Saving the widget as it was before the load would pass the first check
        // and fail the second.
        QCOMPARE(after.range, TimeRange::quarter);
        QCOMPARE(after.name, std::optional(u"Renamed"_s));
    }

    void aNewCatalogueRevisionDropsTheOlderAppearTask()
    {
        // The first load answers late with a weekly metric, which would move the range to 90d; the
        // revision moves meanwhile and the restarted task's load, answered at once, is daily.
        const auto catalogue = [](QList<Granularity> granularities) {
            return catalogueAnswer({ { u"g"_s, u"G"_s,
                { catalogueEntry(
                    u"stripe"_s, { catalogueMetric(u"mrr"_s, MetricUnit::currency, std::move(granularities)) }) } } });
        };
        // The fixture's own answers are dropped so that the two catalogues below are served in
        // this order: weekly and late to the first request, daily to the next.
        m_server->clearScripts();
        m_server->script(u"GET"_s, u"v1/connectors"_s, catalogue({ Granularity::week }).withDelay(300ms));
        m_server->script(u"GET"_s, u"v1/connectors"_s, catalogue({ Granularity::day }).sticky());
        start(widgetOf(u"stripe"_s, u"mrr"_s, TimeRange::month));
        int answered = 0;
        // Declared after the counter, so it is destroyed first and takes the connection with it.
        // The session belongs to the fixture and can finish replies after this function returns,
        // when the counter is gone.
        const QObject scope; // ends the counting with the test
        connect(&m_session, &QNetworkAccessManager::finished, &scope, [&answered](QNetworkReply* reply) {
            if (reply->url().path().endsWith(u"v1/connectors"_s))
                ++answered;
        });
        WidgetConfigPanel panel(u"w1"_s, m_env.get());
        panel.reload();
        // The first request must be under way before the revision moves; otherwise there would be
        // no older load to drop.
        QTRY_COMPARE(requestsTo(u"v1/connectors"_s), 1);

        // The panel sees the new revision by itself and starts its load again; nothing here calls
        // reload() a second time.
        CoordinatorTestAccess::setCatalogueRevision(*m_env, m_env->connections().catalogueRevision() + 1);
        QTRY_COMPARE(answered, 2); // the late answer is in too

        // Had the late weekly answer been applied, the metric would be weekly, the range 90d and a
        // refresh asked for. Daily data, an unchanged 30d and no refresh show that it was ignored,
        // even though it arrived last.
        const std::optional<MetricDescriptor> metric = panel.state().metricDescriptor();
        QVERIFY(metric);
        QCOMPARE(metric->granularities, QList { Granularity::day });
        QCOMPARE(inLayout(*m_env, u"w1"_s)->range, TimeRange::month);
        QVERIFY(!refreshAsked());
        QCOMPARE(items(panel.rangePicker()), (QStringList { u"7d"_s, u"30d"_s }));
    }

    // One widget is taken through the setters in turn, and each step builds on the last. The order
    // matters for the refresh checks: edits that must not ask for data come first, because
    // refreshAsked() is expected to be true from the parameter edits on.
    void editsPersistAndOnlyDataEditsRefresh()
    {
        MetricDescriptor metric = catalogueMetric(u"mrr"_s, MetricUnit::currency);
        AuthField region;
        region.key = u"region"_s;
        region.label = u"Region"_s;
        metric.params = QList { region };
        serveOne(catalogueEntry(u"stripe"_s, { metric }, { u"c1"_s, u"c2"_s }));
        NotchWidget widget = widgetOf(u"stripe"_s, u"mrr"_s);
        widget.integrationId = u"c1"_s;
        // Starting without a format lets the check after setCompactSelection() show exactly which
        // fields that call writes.
        widget.format.reset();
        start(widget);
        WidgetConfigState state(u"w1"_s, m_env.get());
        run(state.reloadDraft());
        QVERIFY(!refreshAsked());

        // Name: kept as typed; blanks only clear it and the connection's label shows again.
        state.setNameText(u" My  MRR "_s);
        QCOMPARE(inLayout(*m_env, u"w1"_s)->name, std::optional(u" My  MRR "_s));
        state.setNameText(u" \t "_s);
        QCOMPARE(inLayout(*m_env, u"w1"_s)->name, std::nullopt);
        // The fallback is display only: nameText() gives the label of connection c1 while the
        // stored name stays empty, so a later change of label would not be frozen into the widget.
        QCOMPARE(state.nameText(), u"Account c1"_s);
        // Numbers and chart commit without a refresh.
        state.setCompactSelection(false);
        const std::optional<WidgetFormat> format = inLayout(*m_env, u"w1"_s)->format;
        // Choosing the number style must fill in compact alone. A style or prefix set here would
        // override the metric's own without the user having picked one.
        QVERIFY(format && format->compact == std::optional(false) && !format->style && !format->prefix);
        state.setChartSelection(ChartKind::bars);
        QCOMPARE(inLayout(*m_env, u"w1"_s)->chart, ChartKind::bars);
        QVERIFY(!refreshAsked());
        QCOMPARE(LayoutFile::loadLayout(m_clock).widgets.constFirst().chart, ChartKind::bars);

        // Parameters: trimmed, removed when cleared, one refresh for the whole burst.
        const int before = metricRequests();
        // Typing is played as three edits, which trim to "e", "eu" and "eu". The value is stored
        // at once, while the fetch is held back on the test clock.
        for (const QString& typed : { u" e"_s, u" eu"_s, u" eu "_s })
            state.setParamText(u"region"_s, typed);
        QCOMPARE(inLayout(*m_env, u"w1"_s)->params.value(u"region"_s), u"eu"_s);
        QVERIFY(refreshAsked());
        // Nothing is sent until this clock moves. Advancing it by 300ms releases the waiting
        // refresh, and the three edits must add one request, not three.
        m_clock.advance(300ms);
        QTRY_COMPARE(metricRequests(), before + 1);
        // A blank value removes the key altogether instead of storing an empty string, so the
        // parameter counts as not given.
        state.setParamText(u"region"_s, u"  "_s);
        QVERIFY(!inLayout(*m_env, u"w1"_s)->params.contains(u"region"_s));

        state.setLinkText(u"  https://example.com/x \t"_s);
        QCOMPARE(inLayout(*m_env, u"w1"_s)->link, std::optional(u"https://example.com/x"_s));
        state.setAccountSelection(QString());
        QCOMPARE(inLayout(*m_env, u"w1"_s)->integrationId, std::nullopt);
        state.setRangeSelection(TimeRange::week);
        QCOMPARE(LayoutFile::loadLayout(m_clock).widgets.constFirst().range, TimeRange::week);
    }

    // The rows cover the metric traits that decide the pickers: a list gets row charts and no
    // "None", a ratio with a series gains "Gauge", and a metric without a series has no chart to
    // choose.
    void chartChoicesFollowTheMetric_data()
    {
        QTest::addColumn<MetricDescriptor>("metric");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<bool>("range");

        MetricDescriptor list = catalogueMetric(u"top"_s, MetricUnit::count, { Granularity::day }, false);
        list.isList = true;
        MetricDescriptor flat = catalogueMetric(u"total"_s, MetricUnit::count, { Granularity::day }, false);
        MetricDescriptor compared = flat;
        compared.supportsCompare = true;
        QTest::newRow("list") << list << QStringList { u"Rows"_s, u"Ranked"_s, u"Split"_s, u"Donut"_s } << false;
        QTest::newRow("ratio series") << catalogueMetric(u"churn"_s, MetricUnit::ratio)
                                      << QStringList { u"None"_s, u"Gauge"_s, u"Sparkline"_s, u"Bars"_s } << true;
        QTest::newRow("no series") << flat << QStringList {} << false;
        // Comparing needs a period even when there is nothing to plot, so this metric keeps the
        // range picker although its chart choices are empty.
        QTest::newRow("compare only") << compared << QStringList {} << true;
    }

    void chartChoicesFollowTheMetric()
    {
        QFETCH(MetricDescriptor, metric);
        QFETCH(QStringList, choices);
        QFETCH(bool, range);
        serveOne(catalogueEntry(u"stripe"_s, { metric }));
        start(widgetOf(u"stripe"_s, metric.id));
        WidgetConfigPanel panel(u"w1"_s, m_env.get());
        run(panel.state().reloadDraft());

        QCOMPARE(items(panel.chartPicker()), choices);
        // A range that doesn't apply leaves the picker out entirely; rangePicker() is then null,
        // so callers have to check it.
        QCOMPARE(panel.rangePicker() != nullptr, range);
    }

    void thePanelBeforeTheCatalogueAndAfterRemoval()
    {
        // With the catalogue failing there is no metric descriptor, and the panel has to work from
        // the widget alone.
        failCatalogue(*m_server);
        start(widgetOf(u"stripe"_s, u"mrr"_s));
        // The remove button is for widgets already in the notch; while a new one is being
        // configured the panel leaves it out.
        m_port->configuringNew = false;
        WidgetConfigPanel panel(u"w1"_s, m_env.get());
        QVERIFY(panel.messageTitle()); // no draft before the appear task
        run(panel.state().reloadDraft());

        // Without a descriptor the pickers fall back to general choices: three chart kinds,
        // without "Gauge", and all five ranges.
        QCOMPARE(items(panel.chartPicker()), (QStringList { u"None"_s, u"Sparkline"_s, u"Bars"_s }));
        QCOMPARE(items(panel.rangePicker()).size(), 5);
        QCOMPARE(panel.linkField()->placeholderText(), u"Nothing to open"_s);
        QCOMPARE(panel.state().linkHint(), u"This app has no page to open."_s);
        QVERIFY(panel.findChild<QLabel*>() != nullptr);
        // The note has no accessor of its own, so it is looked for by its text among all the
        // panel's labels.
        bool loadingNote = false;
        for (const QLabel* label : panel.findChildren<QLabel*>())
            loadingNote = loadingNote || label->text() == u"Loading accounts…"_s;
        QVERIFY(loadingNote);
        QVERIFY(panel.removeButton());

        // The click takes effect at once: the widget leaves the layout and the panel swaps its
        // form for the message, with no event loop run in between.
        panel.removeButton()->click();
        QVERIFY(!inLayout(*m_env, u"w1"_s));
        QVERIFY(panel.messageTitle());
        QCOMPARE(panel.messageTitle()->text(), u"That widget is no longer in the notch."_s);
    }

    // The panel's push buttons share one look wherever they sit: each drawn alone over the panel has
    // the same even, rounded face (the default's is the accent), and a flat one no face at all.
    void thePanelsPushButtonsShareOneLook()
    {
        serveOne(
            catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s, MetricUnit::currency) }, { u"c1"_s, u"c2"_s }));
        start(widgetOf(u"stripe"_s, u"mrr"_s));
        m_port->configuringNew = false;
        // In the panel's surface, whose look draws them.
        QWidget root;
        SurfaceLook::follow(&root, NotchTheme::surfaceColours());
        // The panel and the buttons below are stack objects with root as parent, so root must be
        // declared before them. They are then destroyed first and detach themselves; in the other
        // order root would try to delete them.
        WidgetConfigPanel panel(u"w1"_s, m_env.get(), &root);
        panel.resize(460, 720);
        run(panel.state().reloadDraft());
        SignedOutNotch prompt({}, {}, {}, &root);
        prompt.setUnopenedPage(QUrl(u"https://app.brightledger.example/desktop/auth?state=s"_s));
        QPushButton flat(u"Open Settings"_s, &root);
        flat.setFlat(true);
        PanelButtons::apply(&flat);
        QPushButton prominent(u"Connect"_s, &root);
        prominent.setDefault(true);
        PanelButtons::apply(&prominent);
        QVERIFY(panel.connectButton() && panel.removeButton());
        const QList<QPushButton*> bordered { panel.connectButton()->button(), panel.removeButton(),
            prompt.copyAddressButton() };

        // The colour expected wherever a button paints nothing, used below for the rounded corners
        // and the flat button.
        const QColor backdrop(28, 28, 30);
        // Samples 3.5 pixels in from the left at mid height: past the edge line, but still left of
        // the text, so the pixel is plain face.
        const auto face = [](const QImage& image, const QSize& size) {
            return QColor(pixelAt(image, QPointF(3.5, size.height() / 2.0)));
        };
        for (const qreal scale : { 1.0, 2.0 }) {
            std::optional<QColor> shared;
            for (QPushButton* button : bordered) {
                // No layout places these buttons, so each is given its natural size before it is
                // drawn.
                button->resize(button->sizeHint());
                const QImage image = renderOverPanel(*button, scale);
                const QColor drawn = face(image, button->size());
                QVERIFY2(drawn != backdrop, qPrintable(button->text()));
                // Equal colours at one third and two thirds of the height rule out a gradient; on
                // a button 24 high that is 8 against 16.
                QCOMPARE(QColor(pixelAt(image, QPointF(3.5, button->height() / 3.0))),
                    QColor(pixelAt(image, QPointF(3.5, button->height() * 2 / 3.0))));
                QCOMPARE(QColor(pixelAt(image, QPointF(0.25, 0.25))), backdrop); // a round corner
                // The first button sets the reference and the others are held to it. It starts
                // afresh for each scale, so 1x and 2x are not compared with each other.
                if (!shared)
                    shared = drawn;
                QVERIFY2(drawn == *shared, qPrintable(button->text() + u": "_s + drawn.name()));
            }
            prominent.resize(prominent.sizeHint());
            QCOMPARE(face(renderOverPanel(prominent, scale), prominent.size()), NotchTheme::accent());
            flat.resize(flat.sizeHint());
            // Taken at the top centre, just below the edge and above the text, where a face or
            // border would show if the flat button had one.
            QCOMPARE(QColor(pixelAt(renderOverPanel(flat, scale), QPointF(flat.width() / 2.0, 1.5))), backdrop);
        }
    }

    void aNewWidgetHasNoRemoveButtonAndListsItsAccounts()
    {
        serveOne(
            catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s, MetricUnit::currency) }, { u"c1"_s, u"c2"_s }));
        start(widgetOf(u"stripe"_s, u"mrr"_s));
        // Marks the widget as still being set up, which is what takes the remove button away.
        m_port->configuringNew = true;
        // In the panel's surface, which gives its fields their look.
        QWidget root;
        SurfaceLook::follow(&root, NotchTheme::surfaceColours());
        WidgetConfigPanel panel(u"w1"_s, m_env.get(), &root);
        panel.resize(460, 720);
        run(panel.state().reloadDraft());

        QVERIFY(!panel.removeButton());
        QCOMPARE(items(panel.accountPicker()), (QStringList { u"None"_s, u"Account c1"_s, u"Account c2"_s }));
        QCOMPARE(panel.connectButton()->buttonText(), u"Add another account"_s);
        panel.show();
        for (const qreal scale : { 1.0, 2.0 }) {
            const QImage image = renderOverPanel(panel, scale);
            saveArtifact(image, u"widget-configurator@%1x"_s.arg(int(scale)));
            // The drop-downs are the panel's faint fields, not the desktop's (nor Fusion's) buttons.
            for (const QComboBox* picker : panel.findChildren<QComboBox*>()) {
                // The picker sits inside nested widgets, so its own coordinates are mapped to the
                // panel's, in which the image is drawn. Four pixels in at mid height is field
                // background, left of the text.
                const QPoint inside = picker->mapTo(&panel, QPoint(4, picker->height() / 2));
                // Lightness runs from 0 to 255. A panel background of (28, 28, 30) has 29, so a
                // faint field stays below 68 while a light desktop button would be far above it.
                QVERIFY2(QColor(pixelAt(image, inside)).lightness() < 68,
                    qPrintable(picker->currentText() + u" "_s + QColor(pixelAt(image, inside)).name()));
            }
        }
    }

    // Accounts of one app under one label are told apart by their ids' ends, as far as they differ;
    // each title still picks its own account.
    void accountsWithOneLabelLookDifferent()
    {
        ConnectorEntry entry = catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s, MetricUnit::currency) },
            { u"conn_a1b91f"_s, u"conn_c2b91f"_s, u"conn_k4"_s, u"c9"_s });
        // The first three connections share a label; the fourth keeps "Account c9" and so needs no
        // ending.
        for (qsizetype i = 0; i < 3; ++i)
            entry.connections[i].label = u"Acme Ltd"_s;
        serveOne(entry);
        start(widgetOf(u"stripe"_s, u"mrr"_s));
        WidgetConfigPanel panel(u"w1"_s, m_env.get());
        run(panel.state().reloadDraft());

        QComboBox* picker = panel.accountPicker();
        QVERIFY(picker);
        // conn_a1b91f and conn_c2b91f agree in their last four characters, b91f, so they are shown
        // with five: 1b91f and 2b91f. conn_k4 already differs with four, n_k4, so the length is
        // chosen per account and not for the whole group.
        QCOMPARE(items(picker),
            (QStringList {
                u"None"_s, u"Acme Ltd (…1b91f)"_s, u"Acme Ltd (…2b91f)"_s, u"Acme Ltd (…n_k4)"_s, u"Account c9"_s }));
        // Row 0 is "None", so account i sits in row i + 1. The id is kept as item data, which
        // keeps the selection independent of the title shown.
        for (qsizetype i = 0; i < entry.connections.size(); ++i)
            QCOMPARE(picker->itemData(int(i) + 1).toString(), entry.connections.at(i).id);
    }

    // Opened from the dark panel, the drop-downs' lists are dark too, the current choice checked;
    // the form's scroll bar is the panel's thin one.
    void theDropDownsOpenInThePanelsColours_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("@1x") << qreal(1);
        QTest::newRow("@2x") << qreal(2);
    }

    void theDropDownsOpenInThePanelsColours()
    {
        QFETCH(qreal, scale);
        serveOne(
            catalogueEntry(u"stripe"_s, { catalogueMetric(u"mrr"_s, MetricUnit::currency) }, { u"c1"_s, u"c2"_s }));
        start(widgetOf(u"stripe"_s, u"mrr"_s));
        // The panel's root gives its look to everything below it.
        QWidget root;
        SurfaceLook::follow(&root, NotchTheme::surfaceColours());
        // Allocated with new because root owns it, unlike the stack panels in the other tests; the
        // same goes for the layout.
        auto* panel = new WidgetConfigPanel(u"w1"_s, m_env.get(), &root);
        auto* column = new QVBoxLayout(&root);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(panel);
        // 320 high is too little for the whole form, which forces the vertical scroll bar checked
        // at the end to appear.
        root.resize(460, 320);
        run(panel->state().reloadDraft());
        root.show();
        // Lets the show and layout events run, so the pickers have their final places before the
        // first list opens.
        QCoreApplication::processEvents();

        const QList<std::pair<QString, QComboBox*>> pickers { { u"account"_s, panel->accountPicker() },
            { u"numbers"_s, panel->numbersPicker() }, { u"chart"_s, panel->chartPicker() },
            { u"range"_s, panel->rangePicker() } };
        for (const auto& [name, picker] : pickers) {
            QVERIFY2(picker, qPrintable(name));
            QWidget* list = openDropDown(picker);
            QTRY_VERIFY(list->isVisible());
            // Returns a list of complaints rather than a plain yes or no, so a failure names
            // everything that is off in that popup at once.
            const QStringList faults = lookOfOpenPopup(list, dropDownRows(picker), NotchTheme::surfaceColours(), scale,
                u"widget-configurator-%1-list@%2x"_s.arg(name).arg(int(scale)));
            QVERIFY2(faults.isEmpty(), qPrintable(name + u": "_s + faults.join(u"; "_s)));
            // Each popup is closed before the next one opens, so the following check doesn't find
            // the earlier list still up.
            closePopups();
        }

        // The line edit's context menu is a separate popup window and could easily fall back to
        // the desktop's colours, so it is held to the same look as the lists.
        QMenu* menu = openContextMenu(panel->linkField());
        QVERIFY(menu);
        QStringList faults = lookOfOpenPopup(menu, menuRows(menu), NotchTheme::surfaceColours(), scale,
            u"widget-configurator-field-menu@%1x"_s.arg(int(scale)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        closePopups();

        auto* scroll = panel->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        faults = scrollBarFaults(scroll->verticalScrollBar(), 10);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        saveArtifact(renderOverPanel(root, scale), u"widget-configurator-scrolling@%1x"_s.arg(int(scale)));
    }

    // The app here is a local one read from a folder. Its credentials row must appear while a
    // required value is missing and go away once the value is stored, without the panel being
    // reloaded.
    void theCredentialsRowFollowsTheKeyring()
    {
        failCatalogue(*m_server);
        // A required choice with a default is never missing: runs take the default.
        QJsonObject manifest = appManifest(u"acme"_s);
        // toArray() gives a copy, so the extended list has to be put back into the manifest below
        // or the new field would be lost.
        QJsonArray auth = manifest[u"auth"_s].toArray();
        auth.append(QJsonObject { { u"key"_s, u"region"_s }, { u"label"_s, u"Region"_s }, { u"type"_s, u"select"_s },
            { u"required"_s, true }, { u"default"_s, u"eu"_s },
            { u"options"_s, QJsonArray { QJsonObject { { u"value"_s, u"eu"_s }, { u"label"_s, u"Europe"_s } } } } });
        manifest[u"auth"_s] = auth;
        writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, manifest);
        NotchWidget widget;
        widget.id = u"w1"_s;
        widget.kind = WidgetKind::customMetric;
        widget.appId = u"local.acme"_s;
        widget.customMetricId = u"acme/mrr"_s;
        start(widget);
        // The app's folder was written above, so this reload can find it; approval comes after,
        // when the app is known.
        m_env->connectors().reload();
        approveEverything(*m_env);
        WidgetConfigPanel panel(u"w1"_s, m_env.get());
        run(panel.state().reloadDraft());

        // The missing value is the token. The region also has nothing stored, but its default "eu"
        // covers it.
        QTRY_VERIFY(panel.credentialsButton());
        QVERIFY(!panel.accountPicker() && !panel.connectButton()); // no Connection section

        // An empty result means the store succeeded. Only the token is saved, so the button's
        // disappearance also shows that the region was never counted as missing.
        QCOMPARE(run(m_env->customApps().storeCredential(u"acme"_s, u"token"_s, u"secret"_s)), std::nullopt);
        QTRY_VERIFY(!panel.credentialsButton());
        QVERIFY(!panel.state().missingCredentials());
    }
};

} // namespace bl::test

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(bl::test::TestWidgetConfigurator)
#include "tst_widget_configurator.moc"
