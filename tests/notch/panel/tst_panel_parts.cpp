/*
 * Tests the drop banner, the configure pane and the drawn panel, from bare layout values up to
 * rendered pixels. Banner cases compute a layout directly from an alert, while the other cases
 * mostly drive a PanelHost by setting its view or model and then reading back widgets, recorded
 * calls or an image. To render, a helper shows the content, lets it settle unless told otherwise,
 * and paints it over a coloured desktop. Tests that need the middle of an animation move its clock
 * by hand and must ask for an unsettled image, since settling comes first by default.
 */
#include "notch/canvas/tile_view.h"
#include "notch/panel/configure_pane.h"
#include "notch/panel/drop_banner.h"
#include "notch/panel/notch_content_sizes.h"
#include "notch/panel/notch_header.h"
#include "panel_fixture.h"
#include "platform/motion.h"
#include "support/image_probe.h"
#include "tiles/tile_rules.h"
#include "tiles/tile_samples.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// The id and provider are the same for each alert, so layouts differ only by title, link, severity
// and what a test sets afterwards. The defaults give an alert without a link or a warning.
NotchAlert alert(QString title, std::optional<QString> url = std::nullopt, AlertSeverity severity = AlertSeverity::info)
{
    NotchAlert a;
    a.id = u"1"_s;
    a.provider = u"stripe"_s;
    a.title = std::move(title);
    a.url = std::move(url);
    a.severity = severity;
    return a;
}

// How far the banner is open is a number, and only its two ends are used here. The bounds start at
// the origin, so the expected coordinates can be read as distances from the banner's top left
// corner.
NotchDropBanner::Layout bannerLayout(const NotchAlert& a, bool open)
{
    return NotchDropBanner { a, open ? 1.0 : 0.0 }.layout(QRectF(QPointF(0, 0), NotchBannerMetrics::size(open)));
}

// The content view over a dark desktop, cut around the panel, at `scale`.
QImage shot(PanelHost& host, qreal scale, bool settled = true, double margin = 36)
{
    host.content->show(); // the greeting draws itself on when it comes on screen
    if (settled)
        host.settle();
    // Delivers events still queued by the state changes, so pending layout work is done before the
    // panel's rectangle is read.
    QCoreApplication::processEvents();
    const QRectF panel = host.content->panelRect();
    // No margin is added at the top, only at the sides and below. toAlignedRect rounds outwards,
    // so a fractional panel edge is not cut off, and the intersection keeps the crop inside the
    // view.
    const QRect crop = panel.adjusted(-margin, 0, margin, margin).toAlignedRect().intersected(host.content->rect());
    QImage image(crop.size() * scale, QImage::Format_ARGB32_Premultiplied);
    // Must be set before painting: the image has crop times scale pixels, and the ratio lets the
    // painter and render() work in logical points.
    image.setDevicePixelRatio(scale);
    {
        // The painter lives in its own block because a QImage accepts one active painter at a
        // time, and render() below opens another on the same image.
        QPainter p(&image);
        QLinearGradient desktop(0, 0, crop.width(), crop.height());
        desktop.setColorAt(0, QColor(0x3a, 0x5a, 0x8c));
        desktop.setColorAt(1, QColor(0x8c, 0x5a, 0x7a));
        p.fillRect(QRectF(0, 0, crop.width(), crop.height()), desktop);
    }
    // DrawChildren without DrawWindowBackground leaves the gradient visible wherever the view
    // paints nothing. The top left of the region lands at the image's origin, so image coordinates
    // are view coordinates minus the crop's corner.
    host.content->render(&image, QPoint(), QRegion(crop), QWidget::DrawChildren);
    return image;
}

// The configure pane's preview with 12 points of what lies around it, the panel over a desktop
// of `desktop`, at `scale`; `inImage` maps the tile's layout into the image.
struct PreviewShot {
    QImage image;
    // In the tile's own unscaled coordinates; pass its rectangles through inImage before comparing
    // them with pixels.
    WidgetTile::Layout layout;
    double tileScale = 1;

    // The 12 is the border previewShot leaves around the tile and has to change with it. At a
    // scale of 64 / 84, a layout x of 42 lands at 12 + 32 = 44. The result is in logical points,
    // and pixelsWhere applies the device pixel ratio.
    QRectF inImage(const QRectF& r) const
    {
        return { QPointF(12, 12) + r.topLeft() * tileScale, r.size() * tileScale };
    }
};

// Call it only while the configure pane is the body: the cast gives null for another widget, and
// its result is used at once. A test therefore sets the configuring id and the expanded
// presentation first.
PreviewShot previewShot(PanelHost& host, qreal scale, const QColor& desktop)
{
    host.content->show();
    host.settle();
    QCoreApplication::processEvents();
    const TileView* preview = qobject_cast<WidgetConfigurePane*>(host.content->body())->preview();
    // Maps the tile's corner, moved out by 12, into the content view, because render() takes its
    // region in that view's coordinates. The 24 adds the same 12 on both sides.
    const QRect area(preview->mapTo(host.content.get(), QPoint(-12, -12)), preview->size() + QSize(24, 24));
    QImage image(area.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(desktop);
    host.content->render(&image, QPoint(), QRegion(area), QWidget::DrawChildren);
    return { image, preview->tileLayout(), preview->tileScale() };
}

// The device pixels inside `logical` for which `test` holds.
int pixelsWhere(const QImage& image, const QRectF& logical, const std::function<bool(const QColor&)>& test)
{
    const qreal scale = image.devicePixelRatio();
    // Rounded to whole pixels and clipped to the image, so pixel() is never asked for a point
    // outside it. At scale 2, x 12 with width 20 covers columns 24 to 63.
    const QRect pixels = QRectF(logical.topLeft() * scale, logical.size() * scale).toRect().intersected(image.rect());
    int count = 0;
    // QRect::bottom() and right() name the last pixel inside, hence <=. An empty rectangle has
    // them before its start, so the loops do not run and the count is 0.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += test(QColor::fromRgba(image.pixel(x, y))) ? 1 : 0;
    return count;
}

// Saves one image per scale under names such as panel-browser@2x. Each shot settles the host
// again, so this is no use for a state part way through an animation.
void saveShots(PanelHost& host, const QString& name)
{
    for (const qreal scale : { 1.0, 2.0 })
        saveArtifact(shot(host, scale), u"panel-%1@%2x"_s.arg(name).arg(int(scale)));
}

} // namespace

class TestPanelParts : public QObject {
    Q_OBJECT
private slots:
    void closedBannerShowsOnlyTheIcon()
    {
        const auto l = bannerLayout(alert(u"Payout failed"_s, u"https://x.test/p"_s, AlertSeverity::warning), false);
        QCOMPARE(l.shape, QRectF(0, 0, 32, 32));
        QCOMPARE(l.cornerRadius, 16.0);
        // A padding of 3 on each side of the 26 icon fills the closed size of 32.
        QCOMPARE(l.iconRect, QRectF(3, 3, 26, 26));
        QVERIFY(l.title.isEmpty() && l.detail.isEmpty() && !l.arrow);
        QCOMPARE(l.textOpacity, 0.0);
        QVERIFY(l.warningMark); // the severity mark shows in both forms
        // The mark is centred 3 points beyond the icon's bottom right corner at 29, which is the
        // corner of the banner's 32 by 32 bounds.
        QCOMPARE(l.warningMark->center(), QPointF(29 + 3, 29 + 3));
        QCOMPARE(l.help, u"Open in your browser"_s);
    }

    void linkDecidesHelpAndArrow_data()
    {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<bool>("link");
        // A link counts only when it is an https address: a missing url, text that does not parse
        // and plain http all fall back to opening the notifications.
        QTest::newRow("no url") << std::optional<QString>() << false;
        QTest::newRow("not a url") << std::optional<QString>(u"::::"_s) << false;
        QTest::newRow("plain http") << std::optional<QString>(u"http://x.test/p"_s) << false;
        QTest::newRow("https") << std::optional<QString>(u"https://x.test/p"_s) << true;
    }
    void linkDecidesHelpAndArrow()
    {
        QFETCH(std::optional<QString>, url);
        QFETCH(bool, link);
        const NotchAlert a = alert(u"Invoice paid"_s, url);
        const auto open = bannerLayout(a, true);
        QCOMPARE(open.help, link ? u"Open in your browser"_s : u"Open notifications"_s);
        // The help text is the same open or closed, while the arrow exists only in the open form.
        QCOMPARE(bannerLayout(a, false).help, open.help);
        QCOMPARE(open.arrow.has_value(), link);
        QVERIFY(!bannerLayout(a, false).arrow);
        QVERIFY(!open.warningMark);
        // The arrow ends at the open banner's right padding, 334 - 13 = 321. It is read only for a
        // link, as the optional is empty otherwise.
        if (link)
            QCOMPARE(open.arrow->right(), 334.0 - 13);
    }

    void openBannerTexts()
    {
        // Without a detail the title sits alone in the vertical middle.
        const auto alone = bannerLayout(alert(u"Invoice paid"_s), true);
        // The left edge is the padding of 13, and the top centres the icon: (54 - 26) / 2 = 14.
        QCOMPARE(alone.iconRect, QRectF(13, 14, 26, 26));
        QVERIFY(alone.detail.isEmpty());
        // 27 is half the open height of 54. The half point of slack allows for text heights that
        // vary with the font.
        QVERIFY(std::abs(alone.title.rect.center().y() - 27) < 0.5);
        QCOMPARE(alone.title.rect.left(), 13.0 + 26 + 10);

        // Long outside text stays on one line, cut at the end, and leaves the arrow its place.
        NotchAlert a = alert(u"<b>Refund</b> of a very long order for a customer with a long name\nsecond line"_s,
            u"https://x.test/p"_s);
        // The alert's body becomes the detail line, which is cut on its own and sits below the
        // title.
        a.body = u"A detail that also runs far past the width of the open banner for sure"_s;
        const auto l = bannerLayout(a, true);
        QVERIFY(l.title.text.startsWith(u"<b>Refund</b>"_s)); // verbatim, never interpreted
        QVERIFY(l.title.text.endsWith(u"…"_s) && !l.title.text.contains(u'\n'));
        QVERIFY(l.detail.text.endsWith(u"…"_s));
        // Keeps the 10 point gap between title and arrow; the 0.01 only absorbs floating point
        // error.
        QVERIFY(l.title.rect.right() <= l.arrow->left() - 10 + 0.01);
        QVERIFY(l.detail.rect.top() > l.title.rect.top());
    }

    void unknownProviderStillDraws()
    {
        // An empty provider and an unlisted one both have to yield an icon, since the banner draws
        // one in either form.
        NotchAlert a = alert(u"Hello"_s);
        a.provider = u""_s;
        QCOMPARE(bannerLayout(a, true).icon.app.id, u"unknown"_s);
        a.provider = u"nobody-knows"_s;
        QCOMPARE(bannerLayout(a, true).icon.app.symbol, u"app.dashed"_s);
    }

    void configurePane()
    {
        PanelHost host(false, { panelWidget(u"a"_s, WidgetSize::sixByTwo) });
        host.view.setConfiguringID(u"a"_s);
        host.view.setPresentation(NotchPresentation::expanded);
        host.content->show();
        host.settle();
        auto* pane = qobject_cast<WidgetConfigurePane*>(host.content->body());
        // Stops the test here if another body is showing, because each later line goes through
        // this pointer.
        QVERIFY(pane);
        QCOMPARE(pane->preview()->size(), QSize(210, 137));
        QCOMPARE(pane->configurator()->x(), 288 + 6);
        QCOMPARE(pane->sizeButtons().size(), 4);
        // The buttons run from the smallest size to the largest: index 0 is one by one and index 3
        // six by two, the size the widget starts with.
        QVERIFY(pane->sizeButtons()[3]->isSelected() && !pane->sizeButtons()[0]->isSelected());
        // Pressing the size the widget has still reaches the layout model, which stores and persists it.
        const qsizetype saves = host.persisted.size();
        pane->sizeButtons()[3]->click();
        QCOMPARE(host.persisted.size(), saves + 1);
        QCOMPARE(host.model.layout().widgets[0].size, WidgetSize::sixByTwo);
        pane->sizeButtons()[0]->click();
        // One click on another size starts two separate springs, one for the preview's size and
        // one for the selection mark behind the buttons.
        QCOMPARE(pane->previewAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(pane->selectionAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(pane->previewAnimation()->animation(), Motion::spring(0.22, 0.85));
        // Jumping to the end of the duration applies the final value at once, so the test does not
        // wait on the clock.
        pane->previewAnimation()->setCurrentTime(pane->previewAnimation()->duration());
        QCOMPARE(pane->preview()->size(), QSize(64, 64));
        QCOMPARE(pane->selectionAnimation()->animation(), Motion::spring(0.2, 0.85));
        pane->selectionAnimation()->setCurrentTime(pane->selectionAnimation()->duration());
        // At rest the mark covers exactly the chosen button.
        QCOMPARE(pane->selection()->geometry(), pane->sizeButtons()[0]->geometry());
        QVERIFY(pane->sizeButtons()[0]->isSelected());
    }

    void previewLaysOutTheTileAsTheGridDoes()
    {
        // Every size the pane offers, with every state and chart kind, sample and long texts.
        WidgetConfigurePane pane(nullptr, {});
        // 560 is the narrowest expanded panel and 316 the lowest configure body, so the pane is
        // tested where it has the least room.
        pane.resize(560, 316);
        // Broken rules are gathered across all combinations and reported together, at most 20 of
        // them. The QCOMPAREs inside the loops differ: the first mismatch ends the whole test.
        QStringList failures;
        for (const WidgetSize size : WidgetSize::presets())
            for (const test::NamedState& state : test::sheetStates())
                for (const ChartKind chart : allChartKinds())
                    for (const bool longTexts : { false, true }) {
                        WidgetTile tile = test::tileOf(size, chart, state.make(chart));
                        if (longTexts)
                            test::withLongTexts(tile);
                        pane.setTile(tile.widget, tile.app, tile.state, tile.connectionName, true);
                        const TileView* preview = pane.preview();
                        // The preview is the view's size, smaller than the grid's tile: one row is
                        // 64 points high on screen but laid out at 84 and scaled down.
                        QCOMPARE(QSizeF(preview->size()), NotchContent::configurePreviewSize(size));
                        // One row of the preview is laid out as one row of the grid, 84 points high.
                        if (size.rows == 1)
                            QCOMPARE(preview->tileRect().height(), test::cellHeight);
                        for (const QString& broken : test::brokenRules(preview->tileLayout(test::sheetNow)))
                            failures << u"%1 %2 %3%4: %5"_s.arg(test::sizeName(size), state.name, rawValue(chart),
                                longTexts ? u" long"_s : QString(), broken);
                    }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 20).join(u'\n')));
    }

    void previewDrawsNothingOverItsTexts_data()
    {
        QTest::addColumn<WidgetSize>("size");
        QTest::addColumn<ChartKind>("chart");
        for (const WidgetSize size : WidgetSize::presets())
            for (const ChartKind chart : { ChartKind::sparkline, ChartKind::bars })
                QTest::addRow("%s %s", qPrintable(size.description()), qPrintable(rawValue(chart))) << size << chart;
    }
    void previewDrawsNothingOverItsTexts()
    {
        QFETCH(WidgetSize, size);
        QFETCH(ChartKind, chart);
        NotchWidget widget = panelWidget(u"a"_s, size);
        widget.chart = chart;
        // Must match the key in connectionNames below for the widget to find its connection's
        // name, just as the key in states must match the widget's id.
        widget.integrationId = u"acct"_s;
        PanelHost host(false, { widget });
        test::editTileData(host.view, [&](NotchTileData& data) {
            data.states = { { u"a"_s, TileState::value(revenueSeries()) } };
            data.connectionNames = { { u"acct"_s, u"Main account"_s } };
            data.timeWindowedMetrics = { u"stripe/revenue"_s };
        });
        host.view.setConfiguringID(u"a"_s);
        host.view.setPresentation(NotchPresentation::expanded);
        // Tests the darkest channel, so white and light grey count but pale tints do not. The
        // light desktop counts as well, its least channel being 233, so it would show up in the
        // counts if the panel let it through.
        const auto nearWhite = [](const QColor& c) { return std::min({ c.red(), c.green(), c.blue() }) >= 225; };
        // The brightness limit is needed because saturation says little in near-black pixels,
        // where a difference of a few steps between channels already gives a high value.
        const auto tinted = [](const QColor& c) { return c.hsvSaturationF() > 0.35f && c.valueF() > 0.3f; };
        for (const auto& [desktop, scheme] :
            { std::pair(QColor(0xe9, 0xec, 0xf2), u"light"_s), std::pair(QColor(0x1b, 0x1d, 0x24), u"dark"_s) })
            for (const qreal scale : { 1.0, 2.0 }) {
                const PreviewShot shot = previewShot(host, scale, desktop);
                saveArtifact(shot.image,
                    u"configure-preview-%1-%2-%3@%4x"_s.arg(size.description(), rawValue(chart), scheme)
                        .arg(int(scale)));
                const WidgetTile::Layout& l = shot.layout;
                QCOMPARE(l.block, WidgetTile::Block::figure);
                // The one by one tile has no room for a chart strip; the other sizes must have
                // one.
                QVERIFY(!l.title.isEmpty() && l.lineChart.has_value() == !WidgetTile::isOneByOne(size));
                // The white figure never reaches into the dimmer title line, nor the chart; the chart's
                // colour never runs through the figure.
                const QRectF title = shot.inImage(l.title.rect.united(l.titleSuffix.rect)).adjusted(0, 1, 0, -1);
                QCOMPARE(pixelsWhere(shot.image, title, nearWhite), 0);
                // Finding white here proves that the rectangles really land on the drawn figure.
                // Without it, a wrong mapping would let the zero counts around it pass.
                QVERIFY(pixelsWhere(shot.image, shot.inImage(l.figure.figure.rect), nearWhite) > 0);
                QCOMPARE(pixelsWhere(shot.image, shot.inImage(l.figure.figure.rect), tinted), 0);
                if (l.lineChart) {
                    const QRectF strip = shot.inImage(l.lineChart->rect);
                    QVERIFY(pixelsWhere(shot.image, strip, tinted) > 0);
                    QCOMPARE(pixelsWhere(shot.image, strip, nearWhite), 0);
                }
            }
    }

    // The widget's own name comes first, then the connection's name, then the app's, and each step
    // here adds a stronger one.
    void captionFallsBackToConnectionThenApp()
    {
        NotchWidget w = panelWidget(u"a"_s);
        const MetricApp app = AppCatalog::app(u"stripe"_s);
        QCOMPARE(WidgetConfigurePane::captionText(w, app, std::nullopt), app.name);
        QCOMPARE(WidgetConfigurePane::captionText(w, app, u"Main account"_s), u"Main account"_s);
        w.name = u"<i>Mine</i>"_s;
        QCOMPARE(WidgetConfigurePane::captionText(w, app, u"Main account"_s), u"<i>Mine</i>"_s);
        WidgetConfigurePane pane(nullptr, {});
        pane.setTile(w, app, TileState::loading(), std::nullopt, false);
        // A QLabel guesses the format by default and would show this name in italics with the tags
        // gone; plain text keeps it as typed.
        QCOMPARE(pane.caption()->textFormat(), Qt::PlainText);
        QCOMPARE(pane.caption()->text(), u"<i>Mine</i>"_s);
    }

    void screenshots()
    {
        {
            PanelHost host(false);
            test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 3; });
            const QImage pill = shot(host, 2);
            saveShots(host, u"collapsed-pill"_s);
            // The pill is drawn, with its unread dot at the trailing end.
            const QRectF panel = host.content->panelRect().translated(36 - host.content->panelRect().left(), 0);
            QVERIFY(pixelAt(pill, QPointF(panel.center().x() - 30, 3)) != pixelAt(pill, QPointF(10, 3)));
            // Six points in from the end at x 156, and halfway down the pill's height of 6.
            const QRgb dot = pixelAt(pill, QPointF(panel.right() - 6, 3));
            QVERIFY(qBlue(dot) > qRed(dot) + 80);
        }
        for (const bool open : { false, true }) {
            PanelHost host(false);
            NotchAlert a
                = alert(u"Payout of €1,240.00 failed"_s, u"https://dashboard.stripe.com/p"_s, AlertSeverity::warning);
            a.body = u"The bank declined the transfer to account ••4242"_s;
            host.view.setBannerAlert(a);
            host.view.setPresentation(NotchPresentation::banner);
            host.view.setBannerIsOpen(open);
            saveShots(host, open ? u"banner-open"_s : u"banner-closed"_s);
            DropBannerView* banner = host.content->banner();
            QCOMPARE(banner->size(), NotchBannerMetrics::size(open).toSize());
            // The banner hangs 12 below the pill, which is 6 high.
            QCOMPARE(banner->y(), 6 + 12);
            QCOMPARE(banner->toolTip(), u"Open in your browser"_s);
            // Inside the widget's rectangle but outside its round corner: the corner's centre is
            // at (16, 16) closed and (27, 27) open, about 21 and 37 away, both more than the
            // radius.
            QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(1, 1)); // outside the rounded shape
            QVERIFY(host.calls.isEmpty());
            QTest::mouseClick(banner, Qt::LeftButton, {}, banner->rect().center());
            // Comparing the whole list also proves that the first click added nothing and the
            // second reported just once.
            QCOMPARE(host.calls, QStringList { u"bannerTapped"_s });
        }
        {
            PanelHost host(true, { panelWidget(u"a"_s), panelWidget(u"b"_s, WidgetSize::twoByTwo) });
            test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 12; });
            host.view.setPresentation(NotchPresentation::expanded);
            saveShots(host, u"expanded-grid"_s);
            // Part way through a spring from the notch: the panel grows, its content scales and fades in.
            host.view.setPresentation(NotchPresentation::collapsed);
            host.settle();
            // Turned on only after the collapsed state has settled, so the expansion that follows
            // is the one change that runs as a spring.
            host.content->setReduceMotion(false);
            host.view.setPresentation(NotchPresentation::expanded);
            auto* spring = host.content->presentationAnimation();
            spring->setCurrentTime(spring->duration() / 10);
            // Taken unsettled, because settling would run the spring to its end and show the
            // finished panel.
            saveArtifact(shot(host, 1, false), u"panel-expanding@1x"_s);
            host.content->setReduceMotion(true);
            host.model.setIsEditing(true);
            saveShots(host, u"expanded-grid-editing"_s);
        }
        {
            PanelHost host(false);
            host.view.setPresentation(NotchPresentation::expanded);
            host.view.setIsBrowsing(true);
            saveShots(host, u"browser"_s);
            // The browser outranks the alerts when both are set, so it has to be switched off for
            // the alerts to appear.
            host.view.setIsBrowsing(false);
            host.view.setIsShowingAlerts(true);
            test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 4; });
            saveShots(host, u"alerts"_s);
            // Half way from the browser back to the grid: the browser fades out as the grid fades in.
            host.view.setIsShowingAlerts(false);
            host.view.setIsBrowsing(true);
            host.settle();
            host.content->setReduceMotion(false);
            host.view.setIsBrowsing(false);
            // The old body is kept only while the change is running, so this confirms that a
            // cross-fade has begun.
            QVERIFY(host.content->leavingBody());
            MotionAnimation* body = host.content->bodyAnimation();
            // Steps the clock until the value reaches one half, because half the time of a spring
            // is not half its way. The duration bounds the loop if that value is never reached.
            for (int t = 0; t < body->duration() && body->currentValue().toDouble() < 0.5; t += 4)
                body->setCurrentTime(t);
            saveArtifact(shot(host, 1, false), u"body-changing@1x"_s);
        }
        {
            // Part way from a dot to a number on the bell: the dot shrinks as the number grows.
            PanelHost host(false);
            host.view.setPresentation(NotchPresentation::expanded);
            test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 3; });
            // Settles on the dot that a count of 3 gives, so the change to 12 starts from a
            // finished state and turns it into a number.
            host.settle();
            test::editInputs(host.view, [&](NotchPanelInputs& in) { in.unreadAlertCount = 12; });
            MotionAnimation* spring = host.content->header()->badgeAnimation();
            for (int t = 0; t < spring->duration() && host.content->header()->badgeProgress() < 0.5; t += 2)
                spring->setCurrentTime(t);
            const QImage morphing = shot(host, 4, false);
            const QRect bell = host.content->header()->bellButton()->geometry().adjusted(-10, -10, 10, 10);
            // Leads from header coordinates to image points by way of the content view. The crop
            // rectangle repeats shot's default margin of 36 and has to follow it if that changes.
            const QPoint offset = host.content->header()->mapTo(host.content.get(), QPoint(0, 0))
                - host.content->panelRect().adjusted(-36, 0, 36, 36).toAlignedRect().topLeft();
            // copy() works in device pixels, so position and size are multiplied by the 4 the
            // image was taken at.
            saveArtifact(
                morphing.copy(QRect((bell.topLeft() + offset) * 4, bell.size() * 4)), u"unread-badge-morph@4x"_s);
        }
        {
            PanelHost host(false);
            test::editInputs(host.view, [&](NotchPanelInputs& in) { in.isSignedIn = false; });
            host.view.setPresentation(NotchPresentation::expanded);
            // The signed-out states are only saved as images for looking at; nothing in this block
            // checks them.
            saveShots(host, u"signed-out"_s);
            test::editInputs(host.view, [&](NotchPanelInputs& in) { in.isSigningIn = true; });
            saveShots(host, u"signed-out-waiting"_s);
            test::editInputs(host.view, [&](NotchPanelInputs& in) {
                // As long as a real one: a challenge and a state of 43 characters each.
                in.unopenedSignInPage = QUrl(u"https://app.brightledger.example/desktop/auth"
                                             "?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                                             "&state=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s);
            });
            saveShots(host, u"signed-out-no-browser"_s);
        }
        {
            PanelHost host(false, { panelWidget(u"a"_s, WidgetSize::twoByTwo) });
            test::editTileData(host.view, [&](NotchTileData& data) {
                data.states = { { u"a"_s, TileState::value(revenueSeries()) } };
            });
            test::editTileData(host.view, [&](NotchTileData& data) {
                data.connectionNames = { { u"acct"_s, u"Main account"_s } };
            });
            // The id must name a widget in the host's layout, here the single one called a; an
            // unknown id would leave the grid showing.
            host.view.setConfiguringID(u"a"_s);
            host.view.setPresentation(NotchPresentation::expanded);
            saveShots(host, u"configure"_s);
        }
    }
};

// Supplies a main() with the application object that widgets need before the first one is built.
QTEST_MAIN(TestPanelParts)
#include "tst_panel_parts.moc"
