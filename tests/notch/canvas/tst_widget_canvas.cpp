#include "canvas_fixture.h"
#include "notch/canvas/panel_key_monitor.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/view_model_edits.h"
#include "support/image_probe.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QToolTip>
#include <QtTest>

#include <memory>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(bl::ResizeAnchor)

class TestWidgetCanvas : public QObject {
    Q_OBJECT

private slots:
    void clickOpensTheLinkOnceTheDoubleClickWindowHasPassed()
    {
        Panel p(sampleLayout());
        p.click(p.centre(u"a"_s));
        QVERIFY(p.opener.opened.isEmpty()); // it could still become a double click
        p.passDoubleClickInterval();
        QCOMPARE(p.opener.opened, QList<QUrl> { QUrl(u"https://example.com/a"_s) });
        // A tile without a link opens nothing; nothing turned editing on or persisted.
        p.click(p.centre(u"b"_s));
        p.passDoubleClickInterval();
        QCOMPARE(p.opener.opened.size(), 1);
        QVERIFY(!p.model.isEditing());
        QVERIFY(!p.canvas->selectedID());
        QVERIFY(p.persisted.isEmpty());
        // The pointer over a linked tile is a hand, over the other an arrow.
        p.hover(p.centre(u"a"_s));
        QCOMPARE(p.canvas->cursor().shape(), Qt::PointingHandCursor);
        p.hover(p.centre(u"b"_s));
        QCOMPARE(p.canvas->cursor().shape(), Qt::ArrowCursor);
    }

    void doubleClickEditsAndSelectsWithoutOpening()
    {
        Panel p(sampleLayout());
        p.doubleClick(p.centre(u"a"_s));
        p.passDoubleClickInterval();
        QVERIFY(p.opener.opened.isEmpty());
        QVERIFY(p.model.isEditing());
        QCOMPARE(p.canvas->selectedID(), u"a"_s);
        QVERIFY(p.canvas->hasKeyMonitor());
        // While editing a click toggles the selection: another tile, then that tile again.
        p.click(p.centre(u"b"_s));
        p.passDoubleClickInterval();
        QCOMPARE(p.canvas->selectedID(), u"b"_s);
        p.click(p.centre(u"b"_s));
        p.passDoubleClickInterval();
        QVERIFY(!p.canvas->selectedID());
        QVERIFY(!p.canvas->hasKeyMonitor());
        // A click on the backdrop clears it; editing ending clears it too.
        p.selectInEditMode(u"d"_s);
        p.click(QPoint(400, 150)); // below b, beside d: no tile
        QVERIFY(!p.canvas->selectedID());
        p.selectInEditMode(u"d"_s);
        p.model.setIsEditing(false);
        QVERIFY(!p.canvas->selectedID());
        QVERIFY(!p.canvas->hasKeyMonitor());
        QVERIFY(p.opener.opened.isEmpty());
        QVERIFY(p.persisted.isEmpty());
    }

    void longPressEditsWithoutSelectingOrOpening()
    {
        Panel p(sampleLayout());
        p.press(p.centre(u"a"_s));
        p.clock.advance(499ms);
        QVERIFY(!p.model.isEditing());
        p.clock.advance(1ms);
        QVERIFY(p.model.isEditing());
        p.release(p.centre(u"a"_s));
        p.passDoubleClickInterval();
        QVERIFY(!p.canvas->selectedID());
        QVERIFY(p.opener.opened.isEmpty());
        // A press that wanders more than 10 points is no long press (and is a drag by then).
        Panel q(sampleLayout());
        q.press(q.centre(u"b"_s));
        q.move(q.centre(u"b"_s) + QPoint(0, 11));
        q.clock.advance(600ms);
        q.release(q.centre(u"b"_s) + QPoint(0, 11));
        QCOMPARE(q.persisted.size(), 1); // the drag's commit, nothing else
    }

    void dragMovesWithALivePreviewAndCommitsOnce()
    {
        Panel p(sampleLayout());
        const QPoint from = p.centre(u"a"_s);
        const QRectF start = p.tile(u"a"_s);
        p.press(from);
        p.move(from + QPoint(3, 0));
        QVERIFY(!p.model.draggingID()); // under 4 points: no drag yet
        p.move(from + QPoint(60, 0));
        QCOMPARE(p.model.draggingID(), u"a"_s);
        QVERIFY(p.model.isEditing());
        // Past b's first column: the preview puts a after b while a follows the pointer.
        p.move(from + QPoint(300, 3));
        QVERIFY(p.model.preview());
        QCOMPARE(p.model.preview()->widgets.first().id, u"b"_s);
        QCOMPARE(*p.canvas->drawnRect(u"a"_s), start.translated(300, 3));
        QVERIFY(!p.canvas->showsFoldButton());
        // Far beyond the grid: the edge cell, never outside.
        p.move(from + QPoint(5000, 5000));
        QVERIFY(p.model.preview());
        QVERIFY(p.persisted.isEmpty());
        // Dropped on the last column: after c.
        p.move(from + QPoint(545, 0));
        p.release(from + QPoint(545, 0));
        QCOMPARE(p.persisted.size(), 1);
        QCOMPARE(p.persisted.first(), p.model.layout());
        QStringList order;
        for (const NotchWidget& w : p.model.layout().widgets)
            order.append(w.id);
        QCOMPARE(order, (QStringList { u"b"_s, u"c"_s, u"a"_s, u"d"_s }));
        QVERIFY(!p.model.draggingID());
        QVERIFY(!p.model.preview());
        // No click came of it.
        p.passDoubleClickInterval();
        QVERIFY(p.opener.opened.isEmpty());
    }

    void eachHandleResizes_data()
    {
        QTest::addColumn<ResizeAnchor>("anchor");
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<QSize>("size");
        // The widget is 2x2 at the top left: one cell is 109 points across and 94 down.
        QTest::newRow("topLeading") << ResizeAnchor::topLeading << QPoint(109, 94) << QSize(1, 1);
        QTest::newRow("top") << ResizeAnchor::top << QPoint(0, 94) << QSize(2, 1);
        QTest::newRow("topTrailing") << ResizeAnchor::topTrailing << QPoint(109, 94) << QSize(3, 1);
        QTest::newRow("leading") << ResizeAnchor::leading << QPoint(109, 0) << QSize(1, 2);
        QTest::newRow("trailing") << ResizeAnchor::trailing << QPoint(109, 0) << QSize(3, 2);
        QTest::newRow("bottomLeading") << ResizeAnchor::bottomLeading << QPoint(109, 94) << QSize(1, 3);
        QTest::newRow("bottom") << ResizeAnchor::bottom << QPoint(0, 94) << QSize(2, 3);
        QTest::newRow("bottomTrailing") << ResizeAnchor::bottomTrailing << QPoint(109, 94) << QSize(3, 3);
    }
    void eachHandleResizes()
    {
        QFETCH(ResizeAnchor, anchor);
        QFETCH(QPoint, travel);
        QFETCH(QSize, size);
        Panel p(packed({ widget(u"r"_s, { 2, 2 }) }, 4));
        p.selectInEditMode(u"r"_s);
        const QPoint handle = ResizeHandles::centre(anchor, p.tile(u"r"_s)).toPoint();
        p.hover(handle);
        QCOMPARE(p.canvas->cursor().shape(), ResizeHandles::cursor(anchor));
        p.drag(handle, handle + travel);
        QCOMPARE(p.persisted.size(), 1);
        QCOMPARE(p.find(u"r"_s)->size, WidgetSize(size.width(), size.height()));
        QVERIFY(!p.model.resizingID());
        QVERIFY(!p.canvas->resizeAnchorCell());
        QCOMPARE(p.canvas->selectedID(), u"r"_s); // still selected after the resize
    }

    void resizeNeedsTenPointsFromTheLastAcceptedStep()
    {
        Panel p(packed({ widget(u"r"_s, { 2, 1 }) }, 4));
        p.selectInEditMode(u"r"_s);
        const QPoint handle = ResizeHandles::centre(ResizeAnchor::bottom, p.tile(u"r"_s)).toPoint();
        p.press(handle);
        // The drag starts after one point; its travel counts from there.
        p.move(handle + QPoint(0, 1));
        QCOMPARE(p.model.resizingID(), u"r"_s);
        const QPointF began = *p.canvas->resizeAnchorCell();
        p.move(handle + QPoint(0, 10));
        QCOMPARE(p.model.displayedLayout().widgets.first().size, WidgetSize(2, 1));
        QCOMPARE(p.canvas->resizeAnchorCell(), began);
        // Ten points: 11 below the bottom edge lies in row 1, two rows.
        p.move(handle + QPoint(0, 11));
        QCOMPARE(p.model.displayedLayout().widgets.first().size, WidgetSize(2, 2));
        const QPointF accepted = *p.canvas->resizeAnchorCell();
        QCOMPARE(accepted, began + QPointF(0, 10));
        // The next step needs another ten points from the accepted one.
        p.move(handle + QPoint(0, 20));
        QCOMPARE(p.canvas->resizeAnchorCell(), accepted);
        p.move(handle + QPoint(0, 21));
        QCOMPARE(p.canvas->resizeAnchorCell(), accepted + QPointF(0, 10));
        // Pulled above the top edge: the span never flips, one row at least.
        p.move(handle + QPoint(0, -200));
        QCOMPARE(p.model.displayedLayout().widgets.first().size, WidgetSize(2, 1));
        p.move(handle + QPoint(0, 11));
        p.release(handle + QPoint(0, 11));
        QCOMPARE(p.persisted.size(), 1);
        QCOMPARE(p.find(u"r"_s)->size, WidgetSize(2, 2));
    }

    void badgesConfigureShareAndRemove()
    {
        Panel p(sampleLayout());
        // Outside edit mode the hovered tile shows the share badge alone.
        p.hover(p.centre(u"b"_s));
        QCOMPARE(p.canvas->hoveredID(), u"b"_s);
        QList<QRectF> badges = p.canvas->scene().badgeRects(*p.find(u"b"_s));
        QCOMPARE(badges.size(), 1);
        p.hover(badges.first().center().toPoint());
        QCOMPARE(p.canvas->cursor().shape(), Qt::PointingHandCursor);
        // Its help text shows as it stands.
        QHelpEvent help(QEvent::ToolTip, badges.first().center().toPoint(),
            p.canvas->mapToGlobal(badges.first().center().toPoint()));
        QApplication::sendEvent(p.canvas, &help);
        QVERIFY(QToolTip::text().contains(u"Share this metric"_s));
        QToolTip::hideText();
        p.click(badges.first().center().toPoint());
        QCOMPARE(p.shared.size(), 1);
        QCOMPARE(p.shared.first().widget, *p.find(u"b"_s));
        QCOMPARE(p.shared.first().state, p.view.tileData().states.value(u"b"_s));
        QCOMPARE(p.shared.first().app.id, u"stripe"_s);
        p.passDoubleClickInterval();
        QVERIFY(p.opener.opened.isEmpty());

        // While editing: configure, then remove, which clears the selection first.
        p.selectInEditMode(u"b"_s);
        p.hover(p.centre(u"b"_s));
        badges = p.canvas->scene().badgeRects(*p.find(u"b"_s));
        QCOMPARE(badges.size(), 2);
        p.click(badges.at(0).center().toPoint());
        QCOMPARE(p.configured.size(), 1);
        QCOMPARE(p.configured.first().id, u"b"_s);
        p.hover(badges.at(1).center().toPoint());
        p.click(badges.at(1).center().toPoint());
        QVERIFY(!p.find(u"b"_s));
        QVERIFY(!p.canvas->selectedID());
        QCOMPARE(p.persisted.size(), 1);
    }

    void deleteKeysRemoveOnlyTheSelectedTileOfThisPanel()
    {
        Panel p(sampleLayout());
        // Another window of the application, with a text field holding the focus.
        QLineEdit field;
        field.setText(u"abc"_s);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));

        // No selection: the key passes through.
        QTest::keyClick(p.canvas, Qt::Key_Delete);
        QCOMPARE(p.model.layout().widgets.size(), 4);

        p.selectInEditMode(u"c"_s);
        // Typed into the other window: that window gets the key, the layout stays.
        field.setCursorPosition(3);
        QTest::keyClick(&field, Qt::Key_Backspace);
        QCOMPARE(field.text(), u"ab"_s);
        QTest::keyClick(field.windowHandle(), Qt::Key_Delete);
        QCOMPARE(p.model.layout().widgets.size(), 4);
        QVERIFY(p.persisted.isEmpty());
        QCOMPARE(p.canvas->selectedID(), u"c"_s);

        // Other keys in the panel pass on; Delete removes the selected tile once.
        QTest::keyClick(p.canvas, Qt::Key_A);
        QCOMPARE(p.model.layout().widgets.size(), 4);
        QTest::keyClick(p.canvas, Qt::Key_Delete);
        QVERIFY(!p.find(u"c"_s));
        QCOMPARE(p.persisted.size(), 1);
        QVERIFY(!p.canvas->selectedID());
        QVERIFY(!p.canvas->hoveredID());
        QTest::keyClick(p.canvas, Qt::Key_Delete);
        QCOMPARE(p.persisted.size(), 1);

        // Backspace (the Delete key of most keyboards) too, also when sent through the window.
        p.selectInEditMode(u"a"_s);
        QTest::keyClick(p.window.windowHandle(), Qt::Key_Backspace);
        QVERIFY(!p.find(u"a"_s));
        QCOMPARE(p.persisted.size(), 2);
        // Off screen the canvas listens to no key; back on screen it does again.
        p.selectInEditMode(u"b"_s);
        p.window.hide();
        QVERIFY(!p.canvas->hasKeyMonitor());
        p.window.show();
        QVERIFY(p.canvas->hasKeyMonitor());
        // After editing ends no key is intercepted.
        p.model.setIsEditing(false);
        QTest::keyClick(p.canvas, Qt::Key_Delete);
        QVERIFY(p.find(u"b"_s));
    }

    void escapeMonitorListensToThePanelWindowAlone()
    {
        QWidget panel;
        auto* member = new QWidget(&panel);
        QWidget other;
        panel.show();
        other.show();
        int dismissed = 0;
        PanelKeyMonitor monitor(member, { Qt::Key_Escape }, [&](int) { ++dismissed; });
        QTest::keyClick(&other, Qt::Key_Escape);
        QTest::keyClick(other.windowHandle(), Qt::Key_Escape);
        QCOMPARE(dismissed, 0);
        QTest::keyClick(member, Qt::Key_Escape);
        QTest::keyClick(panel.windowHandle(), Qt::Key_Escape);
        QCOMPARE(dismissed, 2);
        QTest::keyClick(member, Qt::Key_Return);
        QCOMPARE(dismissed, 2);
    }

    void foldButtonScrollsToTheRowsBelow()
    {
        // Four rows of widgets in a canvas two rows high.
        Panel p(packed({ widget(u"a"_s, { 6, 1 }), widget(u"b"_s, { 6, 1 }), widget(u"c"_s, { 6, 1 }),
                           widget(u"d"_s, { 6, 1 }) },
                    2),
            198);
        QVERIFY(p.canvas->showsFoldButton());
        const QRectF fold = p.canvas->metrics().foldButtonRect();
        QCOMPARE(fold, QRectF(320, 172, 24, 24));
        p.hover(fold.center().toPoint());
        QCOMPARE(p.canvas->cursor().shape(), Qt::PointingHandCursor);
        QTRY_VERIFY(!p.canvas->isEasing());
        const QImage shown = p.shot();
        test::saveArtifact(shown, u"canvas_fold_button"_s);
        QVERIFY(Panel::brightestNear(shown, fold.center()) > 200);
        QVERIFY(!p.canvas->hoveredID()); // the button, not the tile under it
        // The screen reader's last child is the fold button; pressing it scrolls as a click does.
        QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(p.canvas);
        QAccessibleInterface* button = canvas->child(canvas->childCount() - 1);
        QCOMPARE(button->text(QAccessible::Name), u"Show the widgets below"_s);
        QCOMPARE(button->rect().size(), fold.size().toSize());
        QVERIFY(canvas->child(3)->state().offscreen); // d lies below the fold
        p.click(fold.center().toPoint());
        QCOMPARE(p.canvas->scrollOffset(), 188.0);
        QVERIFY(!button->isValid());
        QVERIFY(!p.canvas->showsFoldButton());
        QTRY_COMPARE(p.canvas->scene().scrollOffset, 188.0);
        // Row 2 now sits at the top of the view.
        QCOMPARE(p.tile(u"c"_s).top(), 10.0);
        QVERIFY(p.persisted.isEmpty());
    }

    void emptyGridOffersToAddWidgets()
    {
        Panel p(NotchLayout(1, 0, 2, {}));
        QVERIFY(!p.canvas->showsFoldButton()); // nothing lies below
        const auto l = EmptyNotch::layout(p.canvas->metrics().emptyPromptFrame());
        const QPoint button = (l.button.center() + QPointF(10, 10)).toPoint();
        p.click(button);
        QCOMPARE(p.added, 1);
        p.click(button);
        QCOMPARE(p.added, 2);
        // The fold button the canvas showed at its first, smaller size fades out for good: only
        // the panel's fill is left where it was.
        const QRect fold = p.canvas->metrics().foldButtonRect().toAlignedRect();
        const auto blank = [&](const QImage& shot) {
            for (int x = fold.left(); x <= fold.right(); ++x)
                for (int y = fold.top(); y <= fold.bottom(); ++y)
                    if (shot.pixel(x, y) != Panel::fill.rgb())
                        return false;
            return true;
        };
        QTRY_VERIFY(blank(p.shot()));
        const QImage image = p.shot();
        test::saveArtifact(image, u"canvas_empty"_s);
        QCOMPARE(QColor(test::pixelAt(image, button)).blue() > 200, true); // the accent capsule

        // The screen reader finds the prompt's button alone, and presses it.
        QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(p.canvas);
        QCOMPARE(canvas->childCount(), 1);
        QAccessibleInterface* add = canvas->child(0);
        QCOMPARE(add->text(QAccessible::Name), u"Add widgets"_s);
        QCOMPARE(add->text(QAccessible::Description), u"Browse widgets and add one"_s);
        QVERIFY(add->rect().contains(p.canvas->mapToGlobal(button)));
        add->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(p.added, 3);
    }

    void editModeScreenshots()
    {
        Panel p(sampleLayout());
        test::editTileData(p.view, [&](NotchTileData& data) { data.refreshingIDs = { u"d"_s }; });
        p.selectInEditMode(u"a"_s);
        QTRY_VERIFY(!p.canvas->isEasing()); // the backdrop fades in
        const QImage unhovered = p.shot();
        p.hover(p.centre(u"c"_s));
        QTRY_VERIFY(!p.canvas->isEasing()); // the badges come in
        const QImage image = p.shot();
        test::saveArtifact(image, u"canvas_edit_selected"_s);
        // The selected tile's handles lie on its corners, in white.
        const QRectF a = p.tile(u"a"_s);
        QVERIFY(QColor(test::pixelAt(image, a.topLeft())).lightness() > 200);
        QVERIFY(QColor(test::pixelAt(image, a.bottomRight())).lightness() > 200);
        // The hovered tile's badges appeared at its top-trailing corner.
        const QRectF remove = p.canvas->scene().badgeRects(*p.find(u"c"_s)).at(1);
        const QPointF rim = remove.center() + QPointF(-9, 0);
        QVERIFY(test::pixelAt(image, rim) != test::pixelAt(unhovered, rim));

        // A drag in progress: b lifted over the first column, a making way in the preview.
        const QPoint from = p.centre(u"b"_s);
        const QRectF start = p.tile(u"b"_s);
        p.press(from);
        p.move(from + QPoint(-200, 30));
        QCOMPARE(p.model.draggingID(), u"b"_s);
        QVERIFY(!p.canvas->hoveredID());
        QCOMPARE(p.model.preview()->widgets.first().id, u"b"_s);
        QTRY_COMPARE(*p.canvas->drawnRect(u"a"_s), p.tile(u"a"_s)); // a glides to its place in the preview
        QCOMPARE(*p.canvas->drawnRect(u"b"_s), start.translated(-200, 30));
        test::saveArtifact(p.shot(), u"canvas_drag_preview"_s);
        p.release(from + QPoint(-200, 30));
        QCOMPARE(p.persisted.size(), 1);
    }
};

QTEST_MAIN(TestWidgetCanvas)
#include "tst_widget_canvas.moc"
