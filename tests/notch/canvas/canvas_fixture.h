#pragma once

#include "base/clock.h"
#include "core/logic/grid_packer.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"
#include "support/image_probe.h"
#include "support/recording_url_opener.h"
#include "tiles/tile_samples.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl::test {

inline NotchWidget widget(const QString& id, WidgetSize size, std::optional<QString> link = {})
{
    NotchWidget w;
    w.id = id;
    w.appId = u"stripe"_s;
    w.metric = u"mrr"_s;
    w.title = id.toUpper();
    w.size = size;
    w.link = std::move(link);
    return w;
}

inline NotchLayout packed(QList<NotchWidget> widgets, qint64 rows)
{
    for (qsizetype i = 0; i < widgets.size(); ++i)
        widgets[i].position = i;
    return GridPacker::repack(NotchLayout(1, 0, rows, std::move(widgets)));
}

// a b c / d, c two rows tall; a opens a link.
inline NotchLayout sampleLayout()
{
    return packed({ widget(u"a"_s, { 2, 1 }, u"https://example.com/a"_s), widget(u"b"_s, { 2, 1 }),
                      widget(u"c"_s, { 2, 2 }), widget(u"d"_s, { 2, 1 }) },
        2);
}

// The canvas in a top-level window, 664 wide (cells of 99 points), with recording callbacks.
struct Panel {
    ManualClock clock;
    QList<NotchLayout> persisted;
    NotchViewModel view { NotchGeometry {} };
    NotchLayoutModel model;
    test::RecordingUrlOpener opener;
    QList<NotchWidget> configured;
    QList<ShareRequest> shared;
    int added = 0;
    QWidget window;
    NotchWidgetCanvas* canvas;

    explicit Panel(NotchLayout layout, int height = 0)
        : model(std::move(layout), [this](const NotchLayout& l) { persisted.append(l); })
    {
        NotchTileData data;
        for (const NotchWidget& w : model.layout().widgets)
            data.states.insert(w.id, TileState::value(test::revenueSeries()));
        view.setTileData(data);
        NotchRequests requests;
        requests.openWidget = [this](const QUrl& url) { opener.open(url); };
        requests.configureWidget = [this](const NotchWidget& w) { configured.append(w); };
        requests.shareWidget = [this](const ShareRequest& r) { shared.append(r); };
        requests.addWidget = [this] { ++added; };
        view.setRequests(requests);
        canvas = new NotchWidgetCanvas(&view, &model, clock, &window);
        canvas->setGeometry(0, 0, 664, height > 0 ? height : canvas->sizeHint().height());
        window.resize(664, canvas->height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    const NotchWidget* find(const QString& id) const
    {
        for (const NotchWidget& w : model.layout().widgets)
            if (w.id == id)
                return &w;
        return nullptr;
    }
    // The tile's cell frame in the canvas.
    QRectF tile(const QString& id) const
    {
        const CanvasScene s = canvas->scene();
        return s.tileRect(*s.widget(id));
    }
    QPoint centre(const QString& id) const { return tile(id).center().toPoint(); }

    void hover(QPoint at)
    {
        QMouseEvent e(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(canvas, &e);
    }
    void press(QPoint at) { QTest::mousePress(canvas, Qt::LeftButton, {}, at); }
    void move(QPoint at)
    {
        QMouseEvent e(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &e);
    }
    void release(QPoint at) { QTest::mouseRelease(canvas, Qt::LeftButton, {}, at); }
    void click(QPoint at) { QTest::mouseClick(canvas, Qt::LeftButton, {}, at); }
    // What the window system sends for a double click: press, release, double click, release.
    void doubleClick(QPoint at)
    {
        click(at);
        QMouseEvent e(QEvent::MouseButtonDblClick, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &e);
        release(at);
    }
    void drag(QPoint from, QPoint to, int steps = 4)
    {
        press(from);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        release(to);
    }
    static inline const QColor fill { 28, 28, 30 }; // the panel's dark fill
    // The canvas as it looks on the panel's dark fill.
    QImage shot() const
    {
        QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(fill);
        canvas->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }
    // The lightest pixel within 4 points of `at`: the white chevron shows there when it is drawn.
    static int brightestNear(const QImage& image, QPointF at)
    {
        int brightest = 0;
        for (int dx = -4; dx <= 4; ++dx)
            for (int dy = -4; dy <= 4; ++dy)
                brightest = std::max(brightest, QColor(test::pixelAt(image, at + QPointF(dx, dy))).lightness());
        return brightest;
    }
    // Moves the clock on by `step` and waits until the canvas's own frames painted at the new
    // time: a repaint asked for before it may still come first, and the frame after that
    // repaints all that changed since the last one.
    void nextFrameAfter(Milliseconds step)
    {
        struct Paints : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                count += e->type() == QEvent::Paint;
                return false;
            }
        } paints;
        canvas->installEventFilter(&paints);
        clock.advance(step);
        QTRY_VERIFY(paints.count >= 2);
        canvas->removeEventFilter(&paints);
    }
    void passDoubleClickInterval()
    {
        clock.advance(Milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1));
    }
    void selectInEditMode(const QString& id)
    {
        doubleClick(centre(id));
        QVERIFY(model.isEditing());
        QCOMPARE(canvas->selectedID(), id);
    }
};

} // namespace bl::test
