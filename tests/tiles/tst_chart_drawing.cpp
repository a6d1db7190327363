/*
 * Draws the charts into images and checks the pixels. chartOf() turns a kind and a list of values
 * into a paint function, which the tests run on a blank image or on a sheet of boxes. The first
 * test looks for ink outside the chart's rect. The next two compare filling in row bands with a
 * single fill, and check on which threads the bands are used. The last one writes a sheet per kind
 * and compares it with a sheet of empty boxes to find what each chart drew.
 */
#include "platform/fonts.h"
#include "tiles/charts/breakdown_charts.h"
#include "tiles/charts/chart_rows.h"
#include "tiles/charts/line_charts.h"
#include "tiles/painting.h"
#include "tiles/theme.h"

#include "support/image_probe.h"
#include "support/temp_home.h"

#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

const QColor tint(255, 60, 60);

enum class Kind { sparkline, bars, gauge, split, pie, legend, ranked };
// The names label the test rows and also become part of the saved file names.
const QList<std::pair<Kind, QString>> kinds = { { Kind::sparkline, u"sparkline"_s }, { Kind::bars, u"bars"_s },
    { Kind::gauge, u"gauge"_s }, { Kind::split, u"split"_s }, { Kind::pie, u"pie"_s }, { Kind::legend, u"legend"_s },
    { Kind::ranked, u"ranked"_s } };

// The font follows the rect's height but stays between 6 and 14, with 10 when the rect has no
// height. Text too wide for the rect is elided, so a long label does not run past the sides.
void drawLabel(QPainter& p, const QRectF& r, const QString& text)
{
    p.setFont(Fonts::system(std::max(6.0, r.height() > 0 ? std::min(r.height(), 14.0) : 10.0), FontWeight::semibold));
    p.setPen(NotchTheme::textPrimary());
    p.drawText(r, Qt::AlignCenter, QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, r.width()));
}

// Each chart kind drawn from a plain list of values, the way the tile feeds them.
PaintFunction chartOf(Kind kind, const QList<double>& values)
{
    switch (kind) {
    case Kind::sparkline:
        return [=](QPainter& p, const QRectF& r) { Sparkline { values, tint, true, 0.45 }.paint(p, r); };
    case Kind::bars:
        return [=](QPainter& p, const QRectF& r) { MiniBars { values, tint }.paint(p, r); };
    case Kind::gauge:
        return [=](QPainter& p, const QRectF& r) {
            // The last value is read as tenths of the full ring, so the sample series, ending in
            // 10, gives 1 and the label 100%. An empty series gives NaN, which puts the gauge's
            // handling of a missing number to the test.
            const double fraction = values.isEmpty() ? std::nan("") : values.back() / 10;
            GaugeArc { fraction, tint, r.height() > 40 ? 8.0 : 5.0 }.paint(
                p, r,
                [&](QPainter& lp, const QRectF& lr) { drawLabel(lp, lr, QString::number(fraction * 100) + u"%"_s); },
                r.height() * 0.3);
        };
    case Kind::split:
        return [=](QPainter& p, const QRectF& r) { SplitBar { values, r.height() > 40 ? 10.0 : 8.0 }.paint(p, r); };
    case Kind::pie:
        return [=](QPainter& p, const QRectF& r) {
            PieChart { values, 0.18 }.paint(
                p, r, [](QPainter& lp, const QRectF& lr) { drawLabel(lp, lr, u"$12.4k"_s); });
        };
    case Kind::legend:
    case Kind::ranked: {
        double total = 0;
        for (const double v : values)
            total += v;
        // Both lists are filled whichever kind is asked for. The returned function holds its own
        // copy of the rows, so it can be painted after this call has returned.
        QList<SliceLegend::Row> legendRows;
        QList<RankedBars::Row> rankedRows;
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QString id = QString::number(i);
            const QString label = u"Item number %1"_s.arg(i + 1);
            const QString detail = QString::number(values[i]);
            legendRows.append({ id, label, detail, i });
            // Shares of the total, as 10 of 52 in the sample series. With a total of 1 or less the
            // values are passed on undivided, which avoids dividing by zero and lets negative
            // values reach the chart.
            rankedRows.append({ id, label, detail, values[i] / (total > 1 ? total : 1) });
        }
        if (kind == Kind::legend)
            return [=](QPainter& p, const QRectF& r) { SliceLegend { legendRows, 11, 4 }.paint(p, r); };
        return [=](QPainter& p, const QRectF& r) { RankedBars { rankedRows, 11, 3 }.paint(p, r); };
    }
    }
    return {};
}

// A random walk with steps between -1 and 1, made from a fixed seed so that each run draws the
// same chart.
QList<double> largeSeries()
{
    QRandomGenerator random(7);
    QList<double> values;
    double v = 0;
    for (int i = 0; i < 10000; ++i) {
        v += random.bounded(2.0) - 1;
        // Every 2500th value is blown up 40 times to make a spike. Only the stored value changes;
        // the walk goes on from the plain one.
        values.append(i % 2500 == 0 ? v * 40 : v);
    }
    return values;
}

const QList<std::pair<QString, QList<double>>>& series()
{
    // Beside an ordinary sample, these are the cases where scaling can go wrong: no value, a
    // single one, no spread between values, a total of zero and values below zero.
    static const QList<std::pair<QString, QList<double>>> all = {
        { u"sample"_s, { 3, 5, 4, 8, 6, 9, 7, 10 } },
        { u"empty"_s, {} },
        { u"one"_s, { 4 } },
        { u"flat"_s, QList<double>(30, 5.0) },
        { u"zeros"_s, QList<double>(12, 0.0) },
        { u"negative"_s, { -3, -8, -1, -12, -6 } },
        { u"large"_s, largeSeries() },
    };
    return all;
}

} // namespace

// Every chart kind put onto pixels: kept inside its rect, filled in row bands, and drawn into sheets
// for a person to look at.
class TestChartDrawing : public QObject {
    Q_OBJECT

private slots:
    // Every kind, from every awkward series, at several sizes: no crash and not one pixel outside
    // its rect, at scale 2 on a larger image.
    void nothingOutsideTheRect_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("mustDraw");
        // 7 kinds, 7 series and 4 sizes make 196 rows. Only the large series at a width of 60 or
        // more has to leave ink, as an empty series or a tiny rect may rightly show nothing.
        for (const auto& [kind, kindName] : kinds)
            for (const auto& [seriesName, values] : series())
                for (const QSizeF size : { QSizeF(8, 6), QSizeF(60, 34), QSizeF(123.5, 61.25), QSizeF(300, 120) }) {
                    // Ten thousand slivers of a split bar are each narrower than its spacing: none shows.
                    const bool mustDraw = seriesName == u"large"_s && size.width() >= 60 && kind != Kind::split;
                    QTest::addRow(
                        "%s %s %gx%g", qPrintable(kindName), qPrintable(seriesName), size.width(), size.height())
                        << int(kind) << values << size << mustDraw;
                }
    }
    void nothingOutsideTheRect()
    {
        QFETCH(int, kind);
        QFETCH(QList<double>, values);
        QFETCH(QSizeF, size);
        QFETCH(bool, mustDraw);
        // The rect sits 20 points from the sides and 16 from the top and bottom of the image, so
        // stray ink has blank pixels to land on. Without that margin it would be cut off at the
        // image's edge and go unnoticed.
        const QRectF rect(QPointF(20, 16), size);
        const PaintFunction chart = chartOf(Kind(kind), values);
        const QImage image = renderImage(size + QSizeF(40, 32), 2, [&](QPainter& p, const QRectF&) { chart(p, rect); });
        QCOMPARE(test::touchedOutside(image, rect), 0);
        // Guards against a chart that passes the check above by drawing nothing at all.
        if (mustDraw)
            QVERIFY(test::touchedInside(image, rect) > 20);
    }

    void rowBandsLeaveThePixelsOfOneFill_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("clipped"); // under a rounded clip, as a tile's content is
        const char* shapes[] = { "bar", "stroke", "gradient area" };
        // 3 shapes, 3 scales, 2 positions and both clip settings make 36 rows. The fractional
        // position puts edges inside device pixels, where a seam between two bands would show in
        // the antialiasing.
        for (int shape = 0; shape < 3; ++shape)
            for (const qreal scale : { 1.0, 1.5, 2.0 })
                for (const QPointF at : { QPointF(3, 4), QPointF(3.3, 4.61) })
                    for (const bool clipped : { false, true })
                        QTest::addRow("%s, scale %g, at %g,%g%s", shapes[shape], scale, at.x(), at.y(),
                            clipped ? ", clipped" : "")
                            << shape << scale << at << clipped;
    }
    void rowBandsLeaveThePixelsOfOneFill()
    {
        QFETCH(int, shape);
        QFETCH(qreal, scale);
        QFETCH(QPointF, at);
        QFETCH(bool, clipped);
        // Tall enough for several bands at every scale.
        const QRectF box(at, QSizeF(37.3, 93.7));
        // Both control points lie inside the box, so the curve does too, and the box can serve as
        // bounds for the area below it.
        QPainterPath curve(box.bottomLeft());
        curve.cubicTo(box.topLeft() + QPointF(4, 10), box.bottomRight() - QPointF(6, 30), box.topRight());
        QPainterPath area = curve;
        area.lineTo(box.bottomRight());
        area.closeSubpath();
        // Fades from top to bottom over the whole box. A band that started the gradient afresh
        // would differ from the single fill.
        QLinearGradient gradient(box.topLeft(), box.bottomLeft());
        gradient.setColorAt(0, QColor(255, 60, 60, 204));
        gradient.setColorAt(1, QColor(255, 60, 60, 0));
        QPainterPath clip;
        // Inset by uneven amounts so that the clip cuts into each side of the shape and has
        // antialiased edges of its own.
        clip.addRoundedRect(box.adjusted(2.2, 6.1, -3.4, -5.3), 9, 9);
        auto paint = [&](bool banded) {
            return renderImage(QSizeF(48, 104), scale, [&](QPainter& p, const QRectF&) {
                p.setRenderHint(QPainter::Antialiasing);
                if (clipped)
                    p.setClipPath(clip);
                // A stroke reaches half its width, 0.75, beyond the path, so its bounds are
                // widened by 2. Bounds that were too tight would cut it off in the banded image
                // only.
                const QRectF bounds = shape == 1 ? curve.boundingRect().adjusted(-2, -2, 2, 2) : box;
                // The same function serves both images. It may be called once per band, so it sets
                // the pen and brush it needs and always draws the whole shape.
                const std::function<void()> fill = [&] {
                    if (shape == 0) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(tint);
                        p.drawRoundedRect(box, 3.5, 3.5);
                    } else if (shape == 1) {
                        p.strokePath(curve, QPen(tint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    } else {
                        p.fillPath(area, gradient);
                    }
                };
                if (banded)
                    fillInRowBands(p, bounds, fill);
                else
                    fill();
            });
        };
        const QImage once = paint(false);
        // Two blank images would be equal, so the reference must have ink first.
        QVERIFY(test::touchedInside(once, box) > 100);
        // An exact comparison: a single pixel that differs at a band's edge fails the test.
        QCOMPARE(paint(true), once);
    }

    // A thread of Qt's global pool keeps its fills, so a tall one runs once there instead of
    // redoing its outline band by band; any other thread fills in bands.
    void rowBandsOnlyOffQtsPool()
    {
        // Counts how often the fill is called for a rect 200 pixels tall. The painter is made
        // inside the function, so it lives on the thread that calls it.
        const auto fills = [] {
            QImage image(40, 200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            int calls = 0;
            fillInRowBands(p, QRectF(0, 0, 40, 200), [&] {
                ++calls;
                p.fillRect(QRectF(0, 0, 40, 200), Qt::red);
            });
            return calls;
        };
        // The test's own thread is not one of the pool's, so here the fill runs once per band.
        QVERIFY(fills() > 5);
        // Starts at 0, so a job that never ran cannot pass for one that filled once.
        int onPool = 0;
        QThreadPool::globalInstance()->start([&] { onPool = fills(); });
        // The result is written by the other thread, so it may be read only after the pool has
        // finished.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCOMPARE(onPool, 1);
    }

    // Sheets of every kind at a few sizes, one row per series, for a person to look at.
    // One sheet per kind, a row per series and a column per size, saved for a person to look at. Against
    // the same sheet with bare boxes: every chart stays inside its box, and the sample series and the
    // single value draw in every box.
    void writeArtifacts()
    {
        const QList<QSizeF> sizes = { QSizeF(60, 34), QSizeF(120, 60), QSizeF(240, 120) };
        const double cell = 8;
        const double scale = 2;
        // A gap of 8 comes before the first box and after each one: 8 + 68 + 128 + 248 = 452
        // points. The rows are as tall as the tallest box plus a gap, so boxes never touch.
        double width = cell;
        for (const QSizeF& s : sizes)
            width += s.width() + cell;
        const double rowHeight = 120 + cell;
        const QSizeF sheetSize(width, cell + rowHeight * double(series().size()));
        // The boxes in device pixels, row by row.
        QList<QRect> boxes;
        for (qsizetype row = 0; row < series().size(); ++row) {
            double x = cell;
            for (const QSizeF& s : sizes) {
                const QRectF box(QPointF(x, cell + rowHeight * double(row)), s);
                // Boxes are kept in device pixels because the comparison below walks the image
                // pixel by pixel. The first one, 60 by 34 at (8, 8), becomes 120 by 68 at (16,
                // 16). Positions and sizes must match those used in sheetOf.
                boxes.append(QRectF(box.topLeft() * scale, box.size() * scale).toRect());
                x += s.width() + cell;
            }
        }
        // Without a kind only the panel and the boxes are drawn. Both sheets share that
        // background, so any pixel that differs between them comes from a chart.
        const auto sheetOf = [&](std::optional<Kind> kind) {
            return renderImage(sheetSize, scale, [&](QPainter& p, const QRectF& r) {
                p.fillRect(r, NotchTheme::panelMaterial(false));
                double y = cell;
                for (const auto& [seriesName, values] : series()) {
                    // The sample ends in 10, which would fill the gauge completely; 6.4 shows it
                    // at 64%.
                    const QList<double> shown
                        = (kind == Kind::gauge && seriesName == u"sample"_s) ? QList<double> { 6.4 } : values;
                    double x = cell;
                    for (const QSizeF& s : sizes) {
                        const QRectF box(QPointF(x, y), s);
                        p.fillRect(box, NotchTheme::tileFill());
                        if (kind)
                            chartOf(*kind, shown)(p, box);
                        x += s.width() + cell;
                    }
                    y += rowHeight;
                }
            });
        };
        const QImage bare = sheetOf(std::nullopt);
        for (const auto& [kind, kindName] : kinds) {
            const QImage sheet = sheetOf(kind);
            QCOMPARE(sheet.size(), bare.size());
            // One count for each box, in the same order as `boxes`, starting afresh for each kind.
            QList<int> changed(boxes.size(), 0);
            int outside = 0;
            for (int y = 0; y < sheet.height(); ++y) {
                for (int x = 0; x < sheet.width(); ++x) {
                    // Ink of exactly the background's colour cannot be told apart and is not
                    // counted.
                    if (sheet.pixel(x, y) == bare.pixel(x, y))
                        continue;
                    // The boxes do not overlap, so the first one that contains the pixel is the
                    // only one.
                    const auto box
                        = std::find_if(boxes.cbegin(), boxes.cend(), [&](const QRect& b) { return b.contains(x, y); });
                    if (box == boxes.cend())
                        ++outside;
                    else
                        ++changed[box - boxes.cbegin()];
                }
            }
            QVERIFY2(outside == 0, qPrintable(kindName + u": %1 pixels outside the boxes"_s.arg(outside)));
            for (const QString& drawn : { u"sample"_s, u"one"_s }) {
                // Looks the row up by name, so the series can be reordered without breaking the
                // check.
                const qsizetype row = std::find_if(series().cbegin(), series().cend(), [&](const auto& entry) {
                    return entry.first == drawn;
                }) - series().cbegin();
                // A single value is no line.
                if (drawn == u"one"_s && kind == Kind::sparkline)
                    continue;
                for (qsizetype column = 0; column < sizes.size(); ++column) {
                    // Boxes were added row by row, so a chart is found at row * 3 + column: the
                    // single value is in row 2, and its middle box is number 7.
                    QVERIFY2(changed[row * sizes.size() + column] > 0,
                        qPrintable(u"%1: %2 draws nothing at %3"_s.arg(kindName, drawn).arg(column)));
                }
            }

            const QString name = u"chart-"_s + kindName;
            test::saveArtifact(sheet, name);
            // The file is read back to make sure that what a person opens is the sheet checked
            // above.
            QImage saved(QDir(test::artifactsDir()).filePath(name + u".png"_s));
            saved.setDevicePixelRatio(sheet.devicePixelRatio()); // a PNG keeps no pixel ratio
            // The loaded image may have another pixel format than the rendered one, and images of
            // different formats do not compare equal, so both are converted first.
            QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32), sheet.convertToFormat(QImage::Format_ARGB32));
        }
    }
};

QTEST_MAIN(TestChartDrawing)
#include "tst_chart_drawing.moc"
