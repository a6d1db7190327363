/*
 * Exercises NotchLayoutModel through direct edits, drag, resize and row gestures, and random
 * mixtures of them. Session records what the model hands to the persist callback and how often
 * layoutChanged fires, so a test can tell a refusal, a preview and a commit apart. A drag or
 * resize runs begin, updates, end: the updates change a preview beside the committed layout, and
 * the end applies or drops it. Starting layouts mostly come from packed(), which numbers the
 * widgets and runs GridPacker::repack, and places() turns a layout into short strings to compare.
 */
#include "core/logic/grid_packer.h"
#include "notch/model/notch_layout_model.h"
#include "support/layout_invariants.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

NotchWidget tile(const QString& id, WidgetSize size = WidgetSize::twoByOne, qint64 position = 0)
{
    NotchWidget w;
    w.id = id;
    w.size = size;
    w.position = position;
    return w;
}

// Widgets in this order, packed.
NotchLayout packed(QList<NotchWidget> widgets, qint64 rows = 2)
{
    // The list index replaces whatever position a caller gave tile(). Left at tile()'s default of
    // 0, the positions would tie and say nothing about the intended order.
    for (qsizetype i = 0; i < widgets.size(); ++i)
        widgets[i].position = i;
    return GridPacker::repack(NotchLayout(1, 0, rows, std::move(widgets)));
}

NotchLayout threeInARow() { return packed({ tile(u"a"_s), tile(u"b"_s), tile(u"c"_s) }); }

// "id col,row size" for each widget in order, "(hidden)" appended for an invisible one.
QStringList places(const NotchLayout& layout)
{
    QStringList out;
    for (const NotchWidget& w : layout.widgets)
        out.append(u"%1 %2,%3 %4%5"_s.arg(w.id).arg(w.col).arg(w.row).arg(
            w.size.description(), w.visible ? QString() : u" (hidden)"_s));
    return out;
}

// The model with every persisted layout and every layout signal recorded.
struct Session {
    // The callback appends here through the captured this, so the list is declared before the
    // model: it is built first and destroyed after it, and exists whenever the model may call
    // back.
    QList<NotchLayout> persisted;
    NotchLayoutModel model;
    // Declared after the model because the spy connects to it, and members are initialised in
    // declaration order.
    QSignalSpy layoutSignals;

    explicit Session(NotchLayout layout)
        : model(std::move(layout), [this](const NotchLayout& l) { persisted.append(l); })
        , layoutSignals(&model, &NotchLayoutModel::layoutChanged)
    {
    }
};

} // namespace

class TestLayoutModel : public QObject {
    Q_OBJECT
private slots:
    void creationStoresTheLayoutAsGiven()
    {
        NotchLayout unpacked(1, 3, 2, { tile(u"a"_s), tile(u"b"_s) }); // both at 0,0
        NotchLayoutModel model(unpacked, {});
        QCOMPARE(model.layout(), unpacked);
        QVERIFY(!model.isEditing());
        QVERIFY(!model.preview() && !model.draggingID() && !model.rowsDuringDrag());
        QVERIFY(!model.resizingID() && !model.resizeOriginal() && !model.resizePreview());

        // A whole-value write repacks nothing and persists nothing; replaceLayout repacks.
        Session s(unpacked);
        // Writing an equal value raises no signal and leaves both tiles on 0,0; the move of b to
        // 2,0 below comes from replaceLayout.
        s.model.setLayout(unpacked);
        QCOMPARE(s.layoutSignals.count(), 0);
        s.model.replaceLayout(unpacked);
        QCOMPARE(places(s.model.layout()), QStringList({ u"a 0,0 2x1"_s, u"b 2,0 2x1"_s }));
        QCOMPARE(s.layoutSignals.count(), 1);
        // Repacking the same input yields the layout already held, so the second replace is
        // silent.
        s.model.replaceLayout(unpacked);
        QCOMPARE(s.layoutSignals.count(), 1);
        QVERIFY(s.persisted.isEmpty());
    }

    void addingPlacesAtTheFirstFreeCellAndGrowsTheRows()
    {
        Session s(packed({}, 2));
        // Each new widget arrives with position 99, yet the list below ends up in the order of
        // adding.
        const auto add = [&](const QString& id, WidgetSize size) { return s.model.addWidget(tile(id, size, 99)); };
        QVERIFY(add(u"a"_s, WidgetSize::twoByOne));
        QVERIFY(add(u"b"_s, WidgetSize::twoByTwo));
        QVERIFY(add(u"c"_s, WidgetSize::twoByOne));
        QVERIFY(add(u"e"_s, WidgetSize::oneByOne));
        QCOMPARE(s.model.layout().rows, 2);
        // A one-row widget landing in row 2 raises the rows to 3.
        QVERIFY(add(u"f"_s, WidgetSize(6, 1)));
        QCOMPARE(s.model.layout().rows, 3);
        // Reaching row 5 stops at 4.
        QVERIFY(add(u"g"_s, WidgetSize::sixByTwo));
        QCOMPARE(s.model.layout().rows, 4);
        // a, b and c fill row 0 with 2 + 2 + 2 columns, so e starts row 1. f needs a whole row,
        // and rows 0 and 1 are partly taken, so it lands in row 2. g follows in rows 3 and 4,
        // although the row count stays at 4.
        QCOMPARE(places(s.model.layout()),
            QStringList(
                { u"a 0,0 2x1"_s, u"b 2,0 2x2"_s, u"c 4,0 2x1"_s, u"e 0,1 1x1"_s, u"f 0,2 6x1"_s, u"g 0,3 6x2"_s }));
        QCOMPARE(s.persisted.size(), 6);
        QCOMPARE(s.persisted.last(), s.model.layout());
        QCOMPARE(test::layoutInvariantBroken(s.model.layout()), QString());
    }

    void addingToAFullGridIsRefused()
    {
        // gridRows is the height of the packer's grid, not the layout's row count: packed() leaves
        // rows at 2 here while the widgets take up the whole grid. The refusal comes from a lack
        // of free cells.
        QList<NotchWidget> rows;
        for (int i = 0; i < GridPacker::gridRows; ++i)
            rows.append(tile(u"r%1"_s.arg(i), WidgetSize(6, 1)));
        const NotchLayout full = packed(rows);
        Session s(full);
        QVERIFY(!s.model.addWidget(tile(u"x"_s, WidgetSize::oneByOne)));
        QCOMPARE(s.model.layout(), full);
        QCOMPARE(s.layoutSignals.count(), 0);
        QVERIFY(s.persisted.isEmpty());
    }

    void removingRepacksAndPersists()
    {
        // e has the default size, 1x1, and starts at 0,1 because row 0 is full. Once b gives up
        // columns 2 and 3, c moves to 2,0 and e moves up to 4,0.
        Session s(packed({ tile(u"a"_s), tile(u"b"_s, WidgetSize::twoByTwo), tile(u"c"_s), tile(u"e"_s, {}) }));
        s.model.removeWidget(u"b"_s);
        QCOMPARE(places(s.model.layout()), QStringList({ u"a 0,0 2x1"_s, u"c 2,0 2x1"_s, u"e 4,0 1x1"_s }));
        QCOMPARE(s.persisted, QList<NotchLayout>({ s.model.layout() }));

        // An id nobody has still signals the edit and persists.
        const NotchLayout before = s.model.layout();
        const auto signalsBefore = s.layoutSignals.count();
        s.model.removeWidget(u"nobody"_s);
        QCOMPARE(s.model.layout(), before);
        QCOMPARE(s.layoutSignals.count(), signalsBefore + 1);
        QCOMPARE(s.persisted.size(), 2);
        QCOMPARE(s.persisted.last(), before);
    }

    void replacingAWidget()
    {
        Session s(threeInARow());
        // Unlike removeWidget with an unknown id, this neither signals nor persists.
        s.model.replaceWidget(tile(u"nobody"_s));
        QCOMPARE(s.model.layout(), threeInARow());
        QCOMPARE(s.layoutSignals.count(), 0);
        QVERIFY(s.persisted.isEmpty());

        // The copy keeps a's id, by which the model finds the widget to replace. At six columns a
        // fills row 0, so b and c move down to row 1.
        NotchWidget wider = s.model.layout().widgets.at(0);
        wider.size = WidgetSize(6, 1);
        wider.title = u"Revenue"_s;
        s.model.replaceWidget(wider);
        QCOMPARE(places(s.model.layout()), QStringList({ u"a 0,0 6x1"_s, u"b 0,1 2x1"_s, u"c 2,1 2x1"_s }));
        QCOMPARE(s.model.layout().widgets.at(0).title, u"Revenue"_s);
        QCOMPARE(s.persisted, QList<NotchLayout>({ s.model.layout() }));
    }

    void reassigningAConnection_data()
    {
        QTest::addColumn<QList<int>>("bound"); // indexes of the widgets on the old connection
        QTest::newRow("two widgets") << QList<int> { 0, 2 };
        QTest::newRow("one widget") << QList<int> { 3 };
        QTest::newRow("none") << QList<int> {};
    }
    void reassigningAConnection()
    {
        QFETCH(QList<int>, bound);
        QList<NotchWidget> widgets { tile(u"a"_s), tile(u"b"_s), tile(u"c"_s), tile(u"d"_s) };
        // b is on a different connection, and widgets not named in bound have none; both kinds
        // must come through unchanged.
        widgets[1].integrationId = u"other"_s;
        for (const int i : bound)
            widgets[i].integrationId = u"old"_s;
        Session s(packed(widgets));
        QCOMPARE(s.model.reassignIntegration(u"old"_s, u"new"_s), bound.size());
        QCOMPARE(s.layoutSignals.count(), bound.size()); // one per widget changed
        for (int i = 0; i < widgets.size(); ++i) {
            const std::optional<QString> expected = bound.contains(i) ? u"new"_s : widgets.at(i).integrationId;
            QCOMPARE(s.model.layout().widgets.at(i).integrationId, expected);
        }
        // Persisted once when a widget changed, never when none did.
        const QList<NotchLayout> persisted
            = bound.isEmpty() ? QList<NotchLayout>() : QList<NotchLayout> { s.model.layout() };
        QCOMPARE(s.persisted, persisted);

        // No widget is on the old connection any more, so a repeat returns 0 and adds no persist
        // call.
        QCOMPARE(s.model.reassignIntegration(u"old"_s, u"new"_s), 0);
        QCOMPARE(s.persisted, persisted);
    }

    void movingAndResizingDirectly()
    {
        Session s(threeInARow());
        // The 0 is a place in the order, not a cell: c goes to the front, and repacking pushes a
        // and b two columns to the right.
        s.model.moveWidget(u"c"_s, 0);
        QCOMPARE(places(s.model.layout()), QStringList({ u"c 0,0 2x1"_s, u"a 2,0 2x1"_s, u"b 4,0 2x1"_s }));
        QCOMPARE(s.persisted.size(), 1);
        s.model.moveWidget(u"nobody"_s, 0); // unchanged, still persisted
        QCOMPARE(s.persisted.size(), 2);
        QCOMPARE(s.persisted.last(), s.model.layout());

        // b at 4,0 cannot grow to three columns where it stands; c at 0,0 can take two rows.
        const NotchLayout before = s.model.layout();
        // b would need columns 4 to 6, and the last one is 5. setSize does not move it to another
        // place to make it fit, and a refusal, like an unknown id, persists nothing.
        s.model.setSize(u"b"_s, WidgetSize(3, 1));
        s.model.setSize(u"nobody"_s, WidgetSize::oneByOne);
        QCOMPARE(s.model.layout(), before);
        QCOMPARE(s.persisted.size(), 2);
        s.model.setSize(u"c"_s, WidgetSize::twoByTwo);
        QCOMPARE(places(s.model.layout()), QStringList({ u"c 0,0 2x2"_s, u"a 2,0 2x1"_s, u"b 4,0 2x1"_s }));
        QCOMPARE(s.persisted.size(), 3);
        QCOMPARE(s.persisted.last(), s.model.layout());
    }

    void settingRows_data()
    {
        // The session starts at two rows. A request is clamped to 1 to 4 before it is compared
        // with that count: -7 becomes 1, which is a change and so is signalled and persisted,
        // while 2 causes neither.
        QTest::addColumn<qint64>("requested");
        QTest::addColumn<bool>("persist");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<int>("notified");
        QTest::addColumn<int>("persisted");
        QTest::newRow("zero gives one") << qint64(0) << true << qint64(1) << 1 << 1;
        QTest::newRow("nine gives four") << qint64(9) << true << qint64(4) << 1 << 1;
        QTest::newRow("without persisting") << qint64(3) << false << qint64(3) << 1 << 0;
        QTest::newRow("the current count") << qint64(2) << true << qint64(2) << 0 << 0;
        QTest::newRow("clamped to the current count") << qint64(-7) << true << qint64(1) << 1 << 1;
    }
    void settingRows()
    {
        QFETCH(qint64, requested);
        QFETCH(bool, persist);
        Session s(threeInARow());
        s.model.setRows(requested, persist);
        QTEST(s.model.layout().rows, "rows");
        QTEST(int(s.layoutSignals.count()), "notified");
        QTEST(int(s.persisted.size()), "persisted");
        // The row count does not drive the packing: the widgets keep their cells whether it drops
        // to 1 or rises to 4.
        QCOMPARE(places(s.model.layout()), places(threeInARow()));
    }

    void rowsDrag_data()
    {
        // shown is the dragged value clamped to 1 to 4 with its fraction kept. committed is that
        // value rounded, so 2.5 goes up to 3 and 1.49 down to 1.
        QTest::addColumn<double>("dragged");
        QTest::addColumn<double>("shown");
        QTest::addColumn<qint64>("committed");
        QTest::newRow("below one") << 0.3 << 1.0 << qint64(1);
        QTest::newRow("above four") << 4.7 << 4.0 << qint64(4);
        QTest::newRow("fractional") << 2.4 << 2.4 << qint64(2);
        QTest::newRow("half rounds up") << 2.5 << 2.5 << qint64(3);
        QTest::newRow("just under a half") << 1.49 << 1.49 << qint64(1);
    }
    void rowsDrag()
    {
        QFETCH(double, dragged);
        Session s(threeInARow());
        s.model.updateRowsDrag(dragged);
        QTEST(*s.model.rowsDuringDrag(), "shown");
        QTEST(s.model.displayedRows(), "shown");
        QCOMPARE(s.model.layout().rows, 2);
        QVERIFY(s.persisted.isEmpty());

        s.model.commitRowsDrag();
        QTEST(s.model.layout().rows, "committed");
        QVERIFY(!s.model.rowsDuringDrag());
        // The commit persists even when rounding leads back to the present count, as 2.4 does with
        // two rows.
        QCOMPARE(s.persisted, QList<NotchLayout>({ s.model.layout() }));
    }

    void committingRowsWithoutADragOnlyPersists()
    {
        Session s(threeInARow());
        QSignalSpy rowsSignals(&s.model, &NotchLayoutModel::rowsDuringDragChanged);
        // With no drag value there is nothing to apply and neither signal fires, yet the callback
        // still runs once. A persist call is therefore no proof that the layout changed.
        s.model.commitRowsDrag();
        QCOMPARE(s.layoutSignals.count(), 0);
        QCOMPARE(rowsSignals.count(), 0);
        QCOMPARE(s.persisted, QList<NotchLayout>({ threeInARow() }));
    }

    void movingATile()
    {
        Session s(threeInARow());
        QVERIFY(!s.model.isEditing());
        s.model.dragMove({ 0, 0 }); // no move in progress
        QVERIFY(!s.model.preview());

        // Starting the drag turns edit mode on and seeds the preview with the committed layout, so
        // there is a preview to show before the first move.
        s.model.beginDrag(u"c"_s);
        QCOMPARE(s.model.draggingID(), u"c"_s);
        QVERIFY(s.model.isEditing());
        QCOMPARE(s.model.preview(), threeInARow());

        s.model.dragMove({ 0, 0 });
        QCOMPARE(places(s.model.dragLayout()), QStringList({ u"c 0,0 2x1"_s, u"a 2,0 2x1"_s, u"b 4,0 2x1"_s }));
        QCOMPARE(s.model.displayedLayout(), s.model.dragLayout());
        // Each move starts from the committed layout: a is the only other widget before 2,0.
        s.model.dragMove({ 2, 0 });
        const NotchLayout preview = *s.model.preview();
        // In the previous preview a stood at 2,0, so no other widget would lie before that cell
        // and c would stay first. In the committed layout a is at 0,0 and b at 2,0, so c goes
        // between them.
        QCOMPARE(places(preview), QStringList({ u"a 0,0 2x1"_s, u"c 2,0 2x1"_s, u"b 4,0 2x1"_s }));
        QCOMPARE(s.model.layout(), threeInARow());
        QVERIFY(s.persisted.isEmpty());

        s.model.endDrag(true);
        QCOMPARE(s.model.layout(), preview);
        QCOMPARE(s.persisted, QList<NotchLayout>({ preview }));
        QVERIFY(!s.model.preview() && !s.model.draggingID());
        QVERIFY(s.model.isEditing()); // only writers of isEditing end edit mode

        // A cancelled move leaves everything as it was.
        s.model.beginDrag(u"a"_s);
        s.model.dragMove({ 4, 1 });
        s.model.endDrag(false);
        QCOMPARE(s.model.layout(), preview);
        QCOMPARE(s.persisted.size(), 1);
    }

    void aMoveWithoutMovingStillPersists()
    {
        Session s(threeInARow());
        s.model.beginDrag(u"b"_s);
        QCOMPARE(s.model.displayedRows(), 2.0); // the preview's rows
        // A committed drag persists even if nothing moved, while layoutChanged stays silent
        // because the value is the same.
        s.model.endDrag(true);
        QCOMPARE(s.layoutSignals.count(), 0);
        QCOMPARE(s.persisted, QList<NotchLayout>({ threeInARow() }));
    }

    void resizingATile()
    {
        Session s(threeInARow());
        QVERIFY(!s.model.updateResize(0, 0, WidgetSize(3, 1))); // before beginResize
        s.model.beginResize(u"nobody"_s);
        QVERIFY(!s.model.resizingID());

        QSignalSpy originals(&s.model, &NotchLayoutModel::resizeOriginalChanged);
        s.model.beginResize(u"a"_s);
        QCOMPARE(s.model.resizingID(), u"a"_s);
        // The cell and size a had when the gesture began, held beside the preview until endResize
        // clears both.
        QCOMPARE(s.model.resizeOriginal(), NotchLayoutModel::ResizeOriginal({ 0, 0, WidgetSize::twoByOne }));
        QCOMPARE(s.model.resizePreview(), threeInARow());
        QCOMPARE(originals.count(), 1);

        QVERIFY(s.model.updateResize(0, 0, WidgetSize(3, 1)));
        // a takes columns 0 to 2 and b columns 3 and 4. Column 5 alone is too narrow for c, which
        // wraps to row 1.
        QCOMPARE(places(s.model.displayedLayout()), QStringList({ u"a 0,0 3x1"_s, u"b 3,0 2x1"_s, u"c 0,1 2x1"_s }));
        QCOMPARE(s.model.displayedRows(), 2.0); // a resize never changes the row count shown

        // Refused: past the right edge, or a negative cell; the last accepted preview stays.
        const NotchLayout accepted = *s.model.resizePreview();
        // Column 4 plus a width of 3 ends at 7, past the six columns. The widget is not shifted
        // left to make it fit.
        QVERIFY(!s.model.updateResize(4, 0, WidgetSize(3, 1)));
        QVERIFY(!s.model.updateResize(-1, 0, WidgetSize(1, 1)));
        QVERIFY(!s.model.updateResize(0, -1, WidgetSize(1, 1)));
        QCOMPARE(s.model.displayedLayout(), accepted);

        // A width of 0 counts as 1, a height of 9 as 4.
        WidgetSize outOfRange;
        // The raw values go in through the fields, so the result shows how updateResize treats
        // them: a becomes 1x4, and b and c close up to columns 1 and 3.
        outOfRange.cols = 0;
        outOfRange.rows = 9;
        QVERIFY(s.model.updateResize(0, 0, outOfRange));
        QCOMPARE(places(s.model.displayedLayout()), QStringList({ u"a 0,0 1x4"_s, u"b 1,0 2x1"_s, u"c 3,0 2x1"_s }));
        // Back to the size accepted earlier. The commit below must equal that earlier preview, so
        // the 1x4 step in between may leave no trace.
        QVERIFY(s.model.updateResize(0, 0, WidgetSize(3, 1)));
        QCOMPARE(s.model.layout(), threeInARow());
        QVERIFY(s.persisted.isEmpty());

        s.model.endResize(true);
        QCOMPARE(s.model.layout(), accepted);
        QCOMPARE(s.persisted, QList<NotchLayout>({ accepted }));
        QVERIFY(!s.model.resizingID() && !s.model.resizeOriginal() && !s.model.resizePreview());
        QCOMPARE(originals.count(), 2); // cleared: signalled even though only the value changed

        // Cancelled: nothing committed.
        s.model.beginResize(u"b"_s);
        // b now starts at column 3, where a's committed widening put it, not at its first column,
        // 2.
        QCOMPARE(s.model.resizeOriginal(), NotchLayoutModel::ResizeOriginal({ 3, 0, WidgetSize::twoByOne }));
        QVERIFY(s.model.updateResize(3, 0, WidgetSize(1, 1)));
        s.model.endResize(false);
        QCOMPARE(s.model.layout(), accepted);
        QCOMPARE(s.persisted.size(), 1);

        // Committed without an accepted update: the unchanged layout is persisted.
        s.model.beginResize(u"b"_s);
        // The earlier commit has already signalled, so the check compares against the count taken
        // here instead of 0.
        const auto before = s.layoutSignals.count();
        s.model.endResize(true);
        QCOMPARE(s.layoutSignals.count(), before);
        QCOMPARE(s.persisted, QList<NotchLayout>({ accepted, accepted }));
    }

    void aSizeThatFitsNowhereIsRefused()
    {
        // 23 full rows, then z alone in the last row: z cannot grow to two rows anywhere.
        QList<NotchWidget> widgets;
        // z ends up at 0,23. A height of two would need a row below the last one, while a width of
        // three fits because z has its row to itself.
        for (int i = 0; i < GridPacker::gridRows - 1; ++i)
            widgets.append(tile(u"r%1"_s.arg(i), WidgetSize(6, 1)));
        widgets.append(tile(u"z"_s, WidgetSize::oneByOne));
        Session s(packed(widgets));
        s.model.beginResize(u"z"_s);
        QVERIFY(!s.model.updateResize(0, 23, WidgetSize(1, 2)));
        QCOMPARE(s.model.displayedLayout(), s.model.layout());
        QVERIFY(s.model.updateResize(0, 23, WidgetSize(3, 1)));
        const NotchLayout wider = s.model.displayedLayout();
        QCOMPARE(wider.widgets.last().size, WidgetSize(3, 1));
        // A refusal keeps the last accepted preview, 3x1, and does not fall back to z's original
        // size.
        QVERIFY(!s.model.updateResize(0, 23, WidgetSize(2, 2)));
        QCOMPARE(s.model.displayedLayout(), wider);
    }

    // An edit that reaches the layout during a gesture (a widget replaced or removed from outside)
    // survives the gesture's commit: the gesture is applied to the layout as it is then.
    void anOutsideEditDuringAMoveIsKept()
    {
        Session s(threeInARow());
        s.model.beginDrag(u"c"_s);
        s.model.dragMove({ 0, 0 });
        // Index 0 is a although the preview shows c first: layout() keeps the committed order
        // during the drag.
        NotchWidget renamed = s.model.layout().widgets.at(0);
        renamed.title = u"Renamed"_s;
        s.model.replaceWidget(renamed);
        s.model.removeWidget(u"b"_s);
        // The preview was made while b was present and a not yet renamed. Committing it as it
        // stood would bring b back and lose the title, so c's move is applied to the layout found
        // now.
        s.model.endDrag(true);
        QCOMPARE(places(s.model.layout()), QStringList({ u"c 0,0 2x1"_s, u"a 2,0 2x1"_s }));
        QCOMPARE(s.model.layout().widgets.at(1).title, u"Renamed"_s);
        QCOMPARE(s.persisted.last(), s.model.layout());
        QCOMPARE(test::layoutInvariantBroken(s.model.layout()), QString());
    }

    void anOutsideEditDuringAResizeIsKept()
    {
        Session s(threeInARow());
        s.model.beginResize(u"a"_s);
        QVERIFY(s.model.updateResize(0, 0, WidgetSize(3, 1)));
        s.model.removeWidget(u"c"_s);
        // With c gone, index 1 is b. It still stands at 2,0 in the committed layout and moves to
        // 3,0 once the wider a is committed.
        NotchWidget renamed = s.model.layout().widgets.at(1);
        renamed.title = u"Orders"_s;
        s.model.replaceWidget(renamed);
        s.model.endResize(true);
        QCOMPARE(places(s.model.layout()), QStringList({ u"a 0,0 3x1"_s, u"b 3,0 2x1"_s }));
        QCOMPARE(s.model.layout().widgets.at(1).title, u"Orders"_s);
        QCOMPARE(s.persisted.last(), s.model.layout());

        // The resized widget removed from outside: the commit keeps the layout without it.
        s.model.beginResize(u"a"_s);
        QVERIFY(s.model.updateResize(0, 0, WidgetSize::twoByTwo));
        // The gesture outlives its widget, and the commit that follows must not put a back. b is
        // the one left and packs to 0,0.
        s.model.removeWidget(u"a"_s);
        s.model.endResize(true);
        QCOMPARE(places(s.model.layout()), QStringList({ u"b 0,0 2x1"_s }));
        QCOMPARE(s.persisted.last(), s.model.layout());
    }

    // Random sequences of every operation keep the packer's promises, rows in 1…4, and `persist`
    // always receives exactly the committed layout, never on a refusal.
    void randomSessionsKeepTheInvariants()
    {
        const QList<WidgetSize> sizes { WidgetSize::oneByOne, WidgetSize::twoByOne, WidgetSize::twoByTwo,
            WidgetSize::sixByTwo, WidgetSize(3, 4), WidgetSize(4, 3) };
        // Each of the 40 seeds runs 250 steps from an empty layout of two rows. Seed, step and
        // operation go into the messages built from where below, so a failing sequence can be
        // found again.
        for (quint32 seed = 1; seed <= 40; ++seed) {
            QRandomGenerator random(seed);
            Session s(packed({}));
            int nextID = 0;
            // About one id in eight, and every id while the layout is empty, names no widget, so
            // the unknown-id paths run too. Testing for empty first also keeps bounded() from
            // being asked for an index into an empty list.
            const auto anyID = [&] {
                const auto& widgets = s.model.layout().widgets;
                if (widgets.isEmpty() || random.bounded(8) == 0)
                    return u"missing"_s;
                return widgets.at(random.bounded(int(widgets.size()))).id;
            };
            const auto anySize = [&] { return sizes.at(random.bounded(int(sizes.size()))); };
            // Rows 0 to 9 reach past the four that a layout can count, but stay inside the
            // packer's taller grid.
            const auto anyCell = [&] { return GridCell { random.bounded(6), random.bounded(10) }; };

            for (int step = 0; step < 250; ++step) {
                const auto persistedBefore = s.persisted.size();
                // A copy, not a reference: the operation changes the model's layout, and both the
                // predictions and the refusal check need the earlier value.
                const NotchLayout before = s.model.layout();
                // Whether the operation must call persist; nothing where a gesture checks it itself.
                // Two plain flags: GCC 12 at -O2 takes a std::optional<bool> here for uninitialised.
                bool persists = true;
                bool checked = true;
                QString op;
                switch (random.bounded(10)) {
                case 0:
                case 1:
                    op = u"add"_s;
                    // The number advances even when the add is refused, so no two added widgets
                    // share an id.
                    persists = s.model.addWidget(tile(u"w%1"_s.arg(nextID++), anySize()));
                    break;
                case 2:
                    op = u"remove"_s;
                    s.model.removeWidget(anyID());
                    break;
                case 3: {
                    op = u"replace"_s;
                    const NotchWidget w = tile(anyID(), anySize(), random.bounded(30));
                    // Replacing persists if the id was present before the call. The random size
                    // and position have no say in it.
                    persists = std::any_of(before.widgets.cbegin(), before.widgets.cend(),
                        [&](const NotchWidget& x) { return x.id == w.id; });
                    s.model.replaceWidget(w);
                    break;
                }
                case 4:
                    op = u"move"_s;
                    // Targets from -2 to 29 fall outside the list at both ends. persists stays
                    // true even for an unknown id, since moveWidget persists without a change.
                    s.model.moveWidget(anyID(), random.bounded(-2, 30));
                    break;
                case 5: {
                    op = u"setSize"_s;
                    const QString id = anyID();
                    const WidgetSize size = anySize();
                    // Asked of the layout as it was before the edit: setSize has to accept and
                    // refuse the same sizes as the packer's canResize.
                    persists = GridPacker::canResize(id, size, before);
                    s.model.setSize(id, size);
                    break;
                }
                case 6:
                    op = u"rows drag"_s;
                    // Values run from 0.0 to 4.9 in tenths, so both ends of the clamp are reached.
                    // The commit persists whatever count it rounds to, so persists stays true.
                    s.model.updateRowsDrag(random.bounded(50) / 10.0);
                    QVERIFY(*s.model.rowsDuringDrag() >= 1 && *s.model.rowsDuringDrag() <= 4);
                    s.model.commitRowsDrag();
                    break;
                case 7: {
                    op = u"drag"_s;
                    // The id may be unknown here: ending with a commit persists even then, unlike
                    // a resize, which does not begin without its widget.
                    s.model.beginDrag(anyID());
                    for (int i = random.bounded(4); i > 0; --i)
                        s.model.dragMove(anyCell());
                    if (random.bounded(3) == 0)
                        s.model.removeWidget(anyID()); // an outside edit meanwhile
                    const bool commit = random.bounded(4) != 0;
                    // Counted after the outside removal, whose own persist call must not pass for
                    // the drag's.
                    const auto beforeEnd = s.persisted.size();
                    s.model.endDrag(commit);
                    QCOMPARE(s.persisted.size() > beforeEnd, commit);
                    // The outside removal persists even when the drag is then cancelled, so the
                    // step's total does not show what endDrag did. The comparison from beforeEnd
                    // has already settled that.
                    checked = false;
                    break;
                }
                case 8: {
                    op = u"resize"_s;
                    s.model.beginResize(anyID());
                    // Read straight after the begin: with an unknown id no resize is in progress,
                    // the updates are refused, and endResize(true) persists nothing.
                    const bool began = s.model.resizingID().has_value();
                    for (int i = random.bounded(4); i > 0; --i) {
                        const GridCell c = anyCell();
                        s.model.updateResize(c.col, c.row, anySize());
                    }
                    const bool commit = random.bounded(4) != 0;
                    s.model.endResize(commit);
                    persists = began && commit;
                    break;
                }
                default: {
                    op = u"setRows"_s;
                    // Gives -1 to 6, as the upper bound is exclusive. The comparison uses the
                    // clamped value, so a request for 5 at four rows is no change and must not
                    // persist.
                    const qint64 rows = random.bounded(-1, 7);
                    persists = std::clamp<qint64>(rows, 1, 4) != before.rows;
                    s.model.setRows(rows, true);
                    break;
                }
                }
                const QString where = u"seed %1 step %2 (%3)"_s.arg(seed).arg(step).arg(op);
                const NotchLayout& now = s.model.layout();
                QVERIFY2(test::layoutInvariantBroken(now).isEmpty(),
                    qPrintable(where + u": "_s + test::layoutInvariantBroken(now)));
                QVERIFY2(now.rows >= 1 && now.rows <= 4, qPrintable(where));
                if (checked)
                    QVERIFY2((s.persisted.size() > persistedBefore) == persists,
                        qPrintable(where + (persists ? u": not persisted"_s : u": persisted a refusal"_s)));
                // This covers a cancelled resize too: its accepted updates stayed in the preview,
                // so the committed layout must equal the one before the step.
                if (checked && !persists)
                    QVERIFY2(now == before, qPrintable(where + u": a refusal changed the layout"_s));
                // Not tied to checked, so it covers drags as well. When a step persists twice, the
                // last value handed over has to match the layout at the end of the step.
                if (s.persisted.size() > persistedBefore)
                    QVERIFY2(s.persisted.last() == now, qPrintable(where + u": persisted another layout"_s));
                QVERIFY2(!s.model.preview() && !s.model.resizePreview() && !s.model.rowsDuringDrag(),
                    qPrintable(where + u": a preview outlived its gesture"_s));
            }
        }
    }
};

// The model needs no window, so a QCoreApplication is enough to run these tests.
QTEST_GUILESS_MAIN(TestLayoutModel)
#include "tst_layout_model.moc"
