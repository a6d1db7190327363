/*
 * Checks how a vertical drag turns into a row count, first through the model alone and then
 * through mouse events on the real widget, with one table of cases feeding both. While a drag
 * lasts, the model holds a fractional displayed count beside the stored layout; the commit rounds
 * it to a whole row and reports the layout once. The last test steps the count one row at a time,
 * then follows an update notice from hidden, through its fade and clicks, back to hidden.
 */
#include "notch/canvas/rows_grabber.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"
#include "notch/view_model_edits.h"
#include "support/image_probe.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The footer's models, with every persisted layout recorded, and the canvas above it.
struct Footer {
    ManualClock clock;
    QList<NotchLayout> persisted;
    NotchViewModel view { NotchGeometry {} };
    // The third argument is the 2 rows each test starts from. The callback appends to persisted
    // through this, so persisted is declared before the model and outlives it.
    NotchLayoutModel model { NotchLayout(1, 0, 2, {}), [this](const NotchLayout& l) { persisted.append(l); } };
    std::unique_ptr<NotchWidgetCanvas> canvas = std::make_unique<NotchWidgetCanvas>(&view, &model, clock);
};

// Drags of the handle from 2 rows: the travel in points, the rows shown during it, the rows committed.
void addDragRows()
{
    QTest::addColumn<int>("travel");
    QTest::addColumn<double>("during");
    QTest::addColumn<qint64>("rows");
    // A row takes 94 points of travel: 47 gives 2.5, which commits as 3, while 46 gives about 2.49
    // and falls back to 2. The count is held between 1 and 4, so +300, about 5.19 unclamped, stops
    // at 4 and -200 at 1.
    QTest::newRow("+47") << 47 << 2.5 << qint64(3);
    QTest::newRow("+46") << 46 << 2.0 + 46.0 / 94 << qint64(2);
    QTest::newRow("-94") << -94 << 1.0 << qint64(1);
    QTest::newRow("+300") << 300 << 4.0 << qint64(4);
    QTest::newRow("-200") << -200 << 1.0 << qint64(1);
}

} // namespace

class TestRowsGrabber : public QObject {
    Q_OBJECT

private slots:
    // The arithmetic alone, through the model.
    void dragArithmetic_data() { addDragRows(); }
    void dragArithmetic()
    {
        QFETCH(int, travel);
        QFETCH(double, during);
        QFETCH(qint64, rows);
        Footer p;
        p.model.updateRowsDrag(RowsGrabberMetrics::rowsForDrag(p.model.layout().rows, travel));
        QCOMPARE(p.model.displayedRows(), during);
        // The drag moves only the displayed count; the layout keeps its rows until the commit.
        QCOMPARE(p.model.layout().rows, 2);
        p.model.commitRowsDrag();
        QCOMPARE(p.model.layout().rows, rows);
        // One drag persists one layout, even +46, which ends on the 2 rows it began with.
        QCOMPARE(p.persisted.size(), 1);
    }

    void rowsGrabberDragsTheRowCount_data() { addDragRows(); }
    void rowsGrabberDragsTheRowCount()
    {
        QFETCH(int, travel);
        QFETCH(double, during);
        QFETCH(qint64, rows);
        Footer p;
        RowsGrabber grabber(&p.view, &p.model);
        grabber.resize(664, 32);
        grabber.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grabber));
        const QPoint start(332, 11);
        QTest::mousePress(&grabber, Qt::LeftButton, {}, start);
        // A move names no button as changed and carries the left one as held. It is sent
        // synchronously, so the drag state can be checked right after.
        QMouseEvent move(QEvent::MouseMove, start + QPoint(0, travel), grabber.mapToGlobal(start + QPoint(0, travel)),
            Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&grabber, &move);
        QVERIFY(grabber.isResizing());
        QVERIFY(p.view.isInteracting());
        QCOMPARE(p.model.displayedRows(), during);
        // The canvas takes its height from the fractional count, so it follows the drag between
        // whole rows.
        QCOMPARE(p.canvas->sizeHint().height(), CanvasMetrics::canvasHeight(during));
        QTest::mouseRelease(&grabber, Qt::LeftButton, {}, start + QPoint(0, travel));
        QVERIFY(!grabber.isResizing());
        QVERIFY(!p.view.isInteracting());
        QCOMPARE(p.model.layout().rows, rows);
        QCOMPARE(p.persisted.size(), 1);
        // Released outside the grabber: the arrow again.
        if (std::abs(travel) > 32)
            QCOMPARE(grabber.cursor().shape(), Qt::ArrowCursor);
    }

    void rowsGrabberAdjustsByOneAndShowsTheUpdate()
    {
        Footer p;
        RowsGrabber grabber(&p.view, &p.model);
        QCOMPARE(grabber.accessibleName(), u"Resize"_s);
        QCOMPARE(grabber.accessibleDescription(), u"2 rows"_s);
        grabber.increment();
        QCOMPARE(p.model.layout().rows, 3);
        QCOMPARE(p.persisted.size(), 1);
        QCOMPARE(grabber.accessibleDescription(), u"3 rows"_s);
        grabber.increment();
        grabber.increment(); // at 4: nothing
        QCOMPARE(p.persisted.size(), 2);
        // Passing false keeps this change out of persisted: the count is still 2 below, which also
        // shows that a decrement at 1 row commits nothing.
        p.model.setRows(1, false);
        grabber.decrement();
        QCOMPARE(p.persisted.size(), 2);

        UpdateNotice notice(&p.view);
        QVERIFY(notice.isHidden());
        QCOMPARE(notice.sizeHint(), QSize(0, 0));
        int opened = 0;
        NotchRequests requests;
        requests.openUpdate = [&] { ++opened; };
        p.view.setRequests(requests);
        test::editInputs(p.view, [&](NotchPanelInputs& in) { in.availableUpdate = u"1.4.0"_s; });
        // The extra 200 by 6 points leave room around the capsule, so the click at (2, 2) lands on
        // the widget but misses it.
        notice.resize(notice.sizeHint() + QSize(200, 6));
        QVERIFY(notice.isVisible());
        QTRY_COMPARE(notice.presence(), 1.0);
        QCOMPARE(notice.accessibleName(), u"Update to 1.4.0"_s);
        QCOMPARE(notice.toolTip(), u"A newer version of Bright Ledger is ready to install"_s);
        QCOMPARE(notice.capsuleRect().right(), double(notice.width()) - 16);
        QTest::mouseClick(&notice, Qt::LeftButton, {}, notice.capsuleRect().center().toPoint());
        QCOMPARE(opened, 1);
        QTest::mouseClick(&notice, Qt::LeftButton, {}, QPoint(2, 2)); // outside the capsule
        QCOMPARE(opened, 1);
        test::saveArtifact(notice.grab().toImage(), u"update_notice"_s);
        test::editInputs(p.view, [&](NotchPanelInputs& in) { in.availableUpdate = std::nullopt; });
        QVERIFY(notice.isVisible()); // fading out
        QTRY_VERIFY(notice.isHidden());
        QCOMPARE(notice.sizeHint(), QSize(0, 0));
    }
};

QTEST_MAIN(TestRowsGrabber)
#include "tst_rows_grabber.moc"
