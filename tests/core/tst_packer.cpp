/*
 * Checks how NotchLayout is read from JSON and how GridPacker arranges its widgets on a grid 6
 * columns wide and 24 rows high. Small builders make layouts, the packer turns them into new ones,
 * and the tests compare ids, cells and visibility. Reading leaves placement alone; repack sorts by
 * position, gives widgets the first free cell in reading order and renumbers them. Two literal
 * functions repeat that search the slow way as a yardstick for random layouts, and a shared
 * invariant check follows a long chain of edits.
 */
#include "core/logic/grid_packer.h"
#include "core/records/notch_layout.h"
#include "support/layout_invariants.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The visible flag stays at the record's default; tests that need a hidden widget clear it
// afterwards. Without a cell the widget sits at (0,0), so such tiles overlap until a repack
// spreads them.
NotchWidget tile(const QString& id, WidgetSize size, qint64 position = 0, qint64 col = 0, qint64 row = 0)
{
    NotchWidget w;
    w.id = id;
    w.size = size;
    w.position = position;
    w.col = col;
    w.row = row;
    return w;
}

// Uses schema version 1, revision 0 and 2 rows, the values an empty JSON object decodes to.
NotchLayout layoutOf(QList<NotchWidget> widgets) { return NotchLayout(1, 0, 2, std::move(widgets)); }

// n widgets "w0", "w1", … of one size, in position order, all stacked at the origin.
NotchLayout uniform(int n, WidgetSize size)
{
    QList<NotchWidget> widgets;
    for (int i = 0; i < n; ++i)
        widgets.append(tile(u"w%1"_s.arg(i), size, i));
    return layoutOf(widgets);
}

// Keeps list order and includes invisible widgets with the cell they hold, so a comparison covers
// order as well as place.
QList<GridCell> places(const NotchLayout& layout)
{
    QList<GridCell> out;
    for (const NotchWidget& w : layout.widgets)
        out.append({ w.col, w.row });
    return out;
}

QStringList ids(const NotchLayout& layout)
{
    QStringList out;
    for (const NotchWidget& w : layout.widgets)
        out.append(w.id);
    return out;
}

// An empty string means the rules hold. Callers compare with QString() so that a failure prints
// which rule was broken.
QString invariantBroken(const NotchLayout& layout) { return test::layoutInvariantBroken(layout); }

// The packer's search as literally described: every candidate against the occupied cells.
std::optional<GridCell> literalFirstFit(const NotchWidget& widget, const QList<NotchWidget>& widgets)
{
    // Leaves out every widget that shares this id, not just the one being placed. A widget
    // therefore never blocks itself, and duplicates of one id do not block each other.
    const QSet<GridCell> occupied = GridPacker::occupiedCells(widgets, widget.id);
    // Rows outside and columns inside give reading order: (5,0) is tried before (0,1), and the
    // first hit wins.
    for (qint64 row = 0; row < GridPacker::gridRows; ++row)
        for (qint64 col = 0; col < GridPacker::columns; ++col)
            if (const auto footprint = GridPacker::cells(widget, col, row)) {
                // cells() gives no footprint when part of the widget would leave the grid, so such
                // a candidate is skipped, not clipped.
                const QSet<GridCell> cells(footprint->cbegin(), footprint->cend());
                if (!cells.intersects(occupied))
                    return GridCell { col, row };
            }
    return std::nullopt;
}

// Places widgets one at a time, each against only those placed before it. Numbering is left to
// GridPacker::renumber, so a comparison with repack sets cells and visibility against a second
// route, but not the numbering.
NotchLayout literalRepack(NotchLayout layout)
{
    // The sort has to be stable: widgets with equal positions are placed in list order, and
    // swapping two of them could swap their cells.
    std::stable_sort(layout.widgets.begin(), layout.widgets.end(),
        [](const NotchWidget& a, const NotchWidget& b) { return a.position < b.position; });
    QList<NotchWidget> placed;
    for (NotchWidget w : std::as_const(layout.widgets)) {
        if (const auto place = literalFirstFit(w, placed)) {
            w.col = place->col;
            w.row = place->row;
            w.visible = true;
        } else {
            // col and row stay as stored. The widget still joins the list, but occupiedCells
            // passes over invisible ones, so it blocks nothing that follows.
            w.visible = false;
        }
        placed.append(w);
    }
    layout.widgets = placed;
    return GridPacker::renumber(layout);
}

} // namespace

namespace QTest {
// Lets QCOMPARE print cells as (col,row). QtTest frees the text with delete[], which matches the
// allocation made by qstrdup.
template <> char* toString(const GridCell& cell)
{
    return qstrdup(qPrintable(u"(%1,%2)"_s.arg(cell.col).arg(cell.row)));
}
} // namespace QTest

// QtTest runs the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name without the ending then runs once per row.
class TestPacker : public QObject {
    Q_OBJECT
private slots:
    void layoutDecodingFillsDefaults()
    {
        // A missing key and a null both give the default. A key of the wrong type is an error
        // instead, as badLayoutsFailWhole shows.
        const NotchLayout empty = NotchLayout::fromJson(JsonReader::parse("{}"));
        QCOMPARE(empty, NotchLayout());
        QCOMPARE(empty.schemaVersion, 1);
        QCOMPARE(empty.revision, 0);
        QCOMPARE(empty.rows, 2);
        QVERIFY(empty.widgets.isEmpty());
        QCOMPARE(NotchLayout::fromJson(JsonReader::parse(R"({"rows":null,"widgets":null})")), NotchLayout());

        // Out-of-range rows are pulled to the nearest limit instead of failing: 0 becomes 1 and 9
        // becomes 4. The constructor does the same, raising -5 to 1.
        QCOMPARE(NotchLayout::fromJson(JsonReader::parse(R"({"rows":0})")).rows, 1);
        QCOMPARE(NotchLayout::fromJson(JsonReader::parse(R"({"rows":9})")).rows, 4);
        QCOMPARE(NotchLayout(1, 0, -5, {}).rows, 1);

        // An unknown higher schema version is neither refused nor reset, so a layout read with 99
        // is written back with 99.
        const NotchLayout future = NotchLayout::fromJson(JsonReader::parse(R"({"schemaVersion":99,"revision":7})"));
        QCOMPARE(future.toJson().value(u"schemaVersion"), 99);
        QCOMPARE(future.toJson().value(u"revision"), 7);
        // All four keys are written, even though the widget list is empty here.
        QCOMPARE(future.toJson().keys(), QStringList({ u"revision"_s, u"rows"_s, u"schemaVersion"_s, u"widgets"_s }));
    }

    void badLayoutsFailWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The first widget and the rows value are good, yet the one widget without a kind rejects
        // the whole layout. Nothing is salvaged, unlike the key-by-key reading of the settings.
        QTest::newRow("widget without kind")
            << QByteArray(R"({"widgets":[{"id":"a","kind":"divider"},{"id":"b"}],"rows":3})");
        QTest::newRow("rows as text") << QByteArray(R"({"rows":"3"})");
        QTest::newRow("fractional rows") << QByteArray(R"({"rows":2.5})");
        QTest::newRow("widgets not a list") << QByteArray(R"({"widgets":{}})");
        QTest::newRow("revision as Boolean") << QByteArray(R"({"revision":true})");
        QTest::newRow("not an object") << QByteArray(R"([])");
    }
    void badLayoutsFailWhole()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(DecodingError, NotchLayout::fromJson(JsonReader::parse(json)));
    }

    void decodingPlacesNothing()
    {
        // Overlapping, out-of-order and out-of-grid widgets are kept exactly as stored.
        NotchLayout stored = layoutOf({ tile(u"b"_s, WidgetSize::twoByTwo, 5, 0, 0),
            tile(u"a"_s, WidgetSize::twoByOne, 1, 1, 1), tile(u"c"_s, WidgetSize::oneByOne, 0, 40, 99) });
        // Visibility has to survive the trip as a stored value; reading does not work it out from
        // whether the widget fits.
        stored.widgets[2].visible = false;
        // The overlap is at (1,1), which b covers from the origin and where a starts; c lies at
        // (40,99), far off the grid.
        const NotchLayout read = NotchLayout::fromJson(JsonReader::parse(toJsonBytes(stored.toJson())));
        QCOMPARE(read, stored);
    }

    void laterCopiesOfAWidgetIdAreDropped()
    {
        const NotchLayout stored = layoutOf({ tile(u"a"_s, WidgetSize::twoByOne, 0, 0, 0),
            tile(u"b"_s, WidgetSize::oneByOne, 1, 2, 0), tile(u"a"_s, WidgetSize::twoByTwo, 2, 3, 0) });
        const NotchLayout read = NotchLayout::fromJson(JsonReader::parse(toJsonBytes(stored.toJson())));
        // The first copy wins as a whole: "a" keeps its 2x1 size and its cell, and nothing of the
        // later 2x2 copy is merged in.
        QCOMPARE(read.widgets, stored.widgets.first(2));
        // Repacking then moves the one tile alone.
        const NotchLayout packed = GridPacker::repack(read);
        QCOMPARE(packed.widgets.size(), 2);
        QCOMPARE(packed.widgets[0].id, u"a"_s);
        QCOMPARE(packed.widgets[0].size, WidgetSize::twoByOne);
    }

    void repackPlacesInReadingOrder_data()
    {
        QTest::addColumn<QList<WidgetSize>>("sizes");
        QTest::addColumn<QList<GridCell>>("expected");
        // The 6x2 fills rows 0 and 1, so the rest share row 2: the two 2x1 take columns 0 to 3 and
        // the 2x2 starts at column 4.
        QTest::newRow("6x2, 2x1, 2x1, 2x2") << QList<WidgetSize> { WidgetSize::sixByTwo, WidgetSize::twoByOne,
            WidgetSize::twoByOne, WidgetSize::twoByTwo }
                                            << QList<GridCell> { { 0, 0 }, { 0, 2 }, { 2, 2 }, { 4, 2 } };
        // The 1x1 leaves five free columns in row 0, one short of what the 6x1 needs.
        QTest::newRow("1x1 then 6x1") << QList<WidgetSize> { WidgetSize::oneByOne, WidgetSize(6, 1) }
                                      << QList<GridCell> { { 0, 0 }, { 0, 1 } };
        // After the 5x1 only column 5 is free in row 0, so the 2x1 goes to row 1. The 1x1 then
        // goes back up to (5,0), because the search starts from the top for every widget.
        QTest::newRow("gap filled by a later small widget") << QList<WidgetSize> { WidgetSize(5, 1), WidgetSize(2, 1),
            WidgetSize::oneByOne } << QList<GridCell> { { 0, 0 }, { 0, 1 }, { 5, 0 } };
        // The 3x4 holds columns 0 to 2 in rows 0 to 3, leaving three columns beside it. The 4x1
        // has to wait for row 4, while the 3x2 fits beside the tall one at (3,0).
        QTest::newRow("tall widgets") << QList<WidgetSize> { WidgetSize(3, 4), WidgetSize(4, 1), WidgetSize(3, 2) }
                                      << QList<GridCell> { { 0, 0 }, { 0, 4 }, { 3, 0 } };
    }
    void repackPlacesInReadingOrder()
    {
        QFETCH(QList<WidgetSize>, sizes);
        QFETCH(QList<GridCell>, expected);
        QList<NotchWidget> widgets;
        // All widgets start on the last cell, (5,23), so the expected cells can come only from
        // size and position, not from what was stored.
        for (qsizetype i = 0; i < sizes.size(); ++i)
            widgets.append(tile(u"w%1"_s.arg(i), sizes[i], i, 5, 23));
        const NotchLayout packed = GridPacker::repack(layoutOf(widgets));
        QCOMPARE(invariantBroken(packed), QString());
        // Reading order may differ from the old order: compare by id.
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const auto found = std::find_if(packed.widgets.cbegin(), packed.widgets.cend(),
                [&](const NotchWidget& w) { return w.id == u"w%1"_s.arg(i); });
            QCOMPARE(GridCell({ found->col, found->row }), expected[i]);
            QVERIFY(found->visible);
        }
    }

    void repackKeepsRowsAndNumbers()
    {
        NotchLayout layout(3, 8, 4, { tile(u"a"_s, WidgetSize::sixByTwo, 0, 0, 0) });
        const NotchLayout packed = GridPacker::repack(layout);
        QCOMPARE(packed.schemaVersion, 3);
        QCOMPARE(packed.revision, 8);
        QCOMPARE(packed.rows, 4);
    }

    void seventyThirdWidgetNoLongerFits()
    {
        // Three 2x1 widgets fit in a row, so 24 rows hold 72 of them and 144 cells; the 73rd finds
        // no room.
        NotchLayout layout = uniform(73, WidgetSize::twoByOne);
        // A cell other than the origin shows that a widget without a place keeps its old col and
        // row.
        layout.widgets[72].col = 4;
        layout.widgets[72].row = 17;
        const NotchLayout packed = GridPacker::repack(layout);
        QCOMPARE(invariantBroken(packed), QString());
        QCOMPARE(packed.widgets.size(), 73);
        QCOMPARE(GridPacker::occupiedCells(packed.widgets).size(), 144);
        const auto last = std::find_if(
            packed.widgets.cbegin(), packed.widgets.cend(), [](const NotchWidget& w) { return w.id == u"w72"_s; });
        QCOMPARE(std::count_if(packed.widgets.cbegin(), packed.widgets.cend(), [](auto& w) { return !w.visible; }), 1);
        QVERIFY(!last->visible);
        // Rows 0 to 16 hold 51 widgets and row 17 holds three more up to and including this same
        // cell, so w72 comes out at index 54.
        QCOMPARE(GridCell({ last->col, last->row }), GridCell({ 4, 17 }));
        // It keeps its place in reading order by the cell it kept, after the widget now there.
        QCOMPARE(last - packed.widgets.cbegin(), 17 * 3 + 2 + 1);
        QCOMPARE(packed.usedRows(), 24);

        // Neither call hides or shifts another widget to make room: with every cell taken, even a
        // 1x1 gets no place.
        QCOMPARE(GridPacker::add(tile(u"extra"_s, WidgetSize::oneByOne), packed), std::nullopt);
        QCOMPARE(GridPacker::firstFit(tile(u"extra"_s, WidgetSize::oneByOne), packed), std::nullopt);
        // At the front of the order w72 is placed first and gets a cell. Being hidden before does
        // not count against it, since repacking decides visibility anew.
        QCOMPARE(GridPacker::move(u"w72"_s, 0, packed).widgets.first().visible, true);

        // Freeing room brings the invisible widget back.
        NotchLayout fewer = packed;
        // Index 10 is a placed widget, so 72 remain, exactly as many as the grid holds.
        fewer.widgets.removeAt(10);
        const NotchLayout repacked = GridPacker::repack(fewer);
        QCOMPARE(invariantBroken(repacked), QString());
        QVERIFY(std::all_of(repacked.widgets.cbegin(), repacked.widgets.cend(), [](auto& w) { return w.visible; }));
        QCOMPARE(GridPacker::occupiedCells(repacked.widgets).size(), 144);
    }

    void removingCompacts()
    {
        const NotchLayout three = GridPacker::repack(uniform(3, WidgetSize::twoByOne));
        QCOMPARE(places(three), QList<GridCell>({ { 0, 0 }, { 2, 0 }, { 4, 0 } }));
        NotchLayout two = three;
        // Removal alone leaves a gap at (0,0). The repack closes it and renumbers from 0, so w2
        // goes from position 2 to 1.
        two.widgets.removeFirst();
        const NotchLayout packed = GridPacker::repack(two);
        QCOMPARE(ids(packed), QStringList({ u"w1"_s, u"w2"_s }));
        QCOMPARE(places(packed), QList<GridCell>({ { 0, 0 }, { 2, 0 } }));
        QCOMPARE(packed.widgets[1].position, 1);
    }

    void equalPositionsKeepListOrder()
    {
        // All four tiles lie at the origin with positions 1, 0, 1, 1. Repack goes by position and
        // puts a first; renumber goes by cell, finds them all equal and leaves the list as it is.
        const NotchLayout layout
            = layoutOf({ tile(u"c"_s, WidgetSize::twoByOne, 1), tile(u"a"_s, WidgetSize::twoByOne, 0),
                tile(u"b"_s, WidgetSize::twoByOne, 1), tile(u"d"_s, WidgetSize::twoByOne, 1) });
        QCOMPARE(ids(GridPacker::repack(layout)), QStringList({ u"a"_s, u"c"_s, u"b"_s, u"d"_s }));
        // Renumbering sorts by cell and keeps list order on the same cell.
        QCOMPARE(ids(GridPacker::renumber(layout)), QStringList({ u"c"_s, u"a"_s, u"b"_s, u"d"_s }));
    }

    void moveReordersAndRepacks()
    {
        const NotchLayout packed = GridPacker::repack(uniform(4, WidgetSize::twoByOne));
        // An index outside the list is held to its ends: -3 acts as 0, and 99 below acts as the
        // last place.
        const NotchLayout first = GridPacker::move(u"w2"_s, -3, packed);
        QCOMPARE(ids(first), QStringList({ u"w2"_s, u"w0"_s, u"w1"_s, u"w3"_s }));
        // The widgets are all of one size, so a move changes who sits in which cell but not the
        // set of cells or their order.
        QCOMPARE(places(first), places(packed));
        QCOMPARE(invariantBroken(first), QString());
        QCOMPARE(ids(GridPacker::move(u"w0"_s, 99, packed)), QStringList({ u"w1"_s, u"w2"_s, u"w3"_s, u"w0"_s }));
        QCOMPARE(ids(GridPacker::move(u"w3"_s, 1, packed)), QStringList({ u"w0"_s, u"w3"_s, u"w1"_s, u"w2"_s }));

        // An unknown id changes nothing, not even the order of an unsorted list.
        const NotchLayout unsorted
            = layoutOf({ tile(u"b"_s, WidgetSize::twoByOne, 1), tile(u"a"_s, WidgetSize::twoByOne, 0) });
        QCOMPARE(GridPacker::move(u"zz"_s, 0, unsorted), unsorted);
    }

    void orderIndexCountsOtherVisibleWidgetsBefore()
    {
        // w0 (0,0), w1 (2,0), w2 (4,0), w3 (0,1), w4 (2,1)
        NotchLayout layout = GridPacker::repack(uniform(5, WidgetSize::twoByOne));
        QCOMPARE(GridPacker::orderIndex(0, 0, u"w4"_s, layout), 0);
        // The three widgets of row 0 and w3 at (0,1) come before (1,1), which makes 4. Leaving out
        // w3, as when it is the one being dragged, gives 3 on the next line.
        QCOMPARE(GridPacker::orderIndex(1, 1, u"none"_s, layout), 4);
        QCOMPARE(GridPacker::orderIndex(1, 1, u"w3"_s, layout), 3);
        QCOMPARE(GridPacker::orderIndex(2, 1, u"none"_s, layout), 4); // w4 itself is not before
        // With w1 hidden and w3 left out, only w0 and w2 still count before (1,1).
        layout.widgets[1].visible = false;
        QCOMPARE(GridPacker::orderIndex(1, 1, u"w3"_s, layout), 2);
        QCOMPARE(GridPacker::orderIndex(5, 23, u"none"_s, layout), 4);
    }

    void canResize_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<WidgetSize>("size");
        QTest::addColumn<bool>("allowed");
        // a 2x1 at (0,0), b 2x2 at (2,0), c 1x1 at (4,0), hidden 6x4 invisible at (0,0)
        QTest::newRow("six columns from col 2") << u"b"_s << WidgetSize(6, 1) << false;
        // A widget's present cells do not block its new size, so b may shrink in place.
        QTest::newRow("onto its own cells") << u"b"_s << WidgetSize(1, 1) << true;
        QTest::newRow("taller into free rows") << u"b"_s << WidgetSize(2, 4) << true;
        // b would cover columns 2 to 4 of row 0 and meet c at (4,0).
        QTest::newRow("wider into a neighbour") << u"b"_s << WidgetSize(3, 1) << false;
        QTest::newRow("wider into free cells") << u"c"_s << WidgetSize(2, 2) << true;
        // Three columns from column 4 would need column 6, but the last one is 5.
        QTest::newRow("past the right edge") << u"c"_s << WidgetSize(3, 1) << false;
        // The hidden 6x4 lies over the whole area, yet only visible widgets block; columns 0 and 1
        // are otherwise free down to row 3.
        QTest::newRow("over an invisible widget") << u"a"_s << WidgetSize(2, 4) << true;
        QTest::newRow("unknown id") << u"zz"_s << WidgetSize(1, 1) << false;
        // low sits in row 23, so a height of 2 would need row 24.
        QTest::newRow("past the last grid row") << u"low"_s << WidgetSize(1, 2) << false;
    }
    void canResize()
    {
        QFETCH(QString, id);
        QFETCH(WidgetSize, size);
        QFETCH(bool, allowed);
        NotchWidget hidden = tile(u"hidden"_s, WidgetSize(6, 4), 3, 0, 0);
        hidden.visible = false;
        const NotchLayout layout
            = layoutOf({ tile(u"a"_s, WidgetSize::twoByOne, 0, 0, 0), tile(u"b"_s, WidgetSize::twoByTwo, 1, 2, 0),
                tile(u"c"_s, WidgetSize::oneByOne, 2, 4, 0), hidden, tile(u"low"_s, WidgetSize::oneByOne, 4, 0, 23) });
        QCOMPARE(GridPacker::canResize(id, size, layout), allowed);
    }

    void cellsAndOccupancy()
    {
        const NotchWidget w = tile(u"a"_s, WidgetSize(2, 2));
        // The footprint is a list, so its order counts here: column by column, each from top to
        // bottom.
        QCOMPARE(
            GridPacker::cells(w, 3, 1), std::optional(QList<GridCell>({ { 3, 1 }, { 3, 2 }, { 4, 1 }, { 4, 2 } })));
        QCOMPARE(GridPacker::cells(w, -1, 0), std::nullopt);
        QCOMPARE(GridPacker::cells(w, 5, 0), std::nullopt);
        // The fourth argument limits the rows. With 4, a widget two rows high fits from row 2,
        // using rows 2 and 3, but not from row 3.
        QCOMPARE(GridPacker::cells(w, 0, 2, 4)->size(), 4);
        QCOMPARE(GridPacker::cells(w, 0, 3, 4), std::nullopt);
        // Adding the width to this column would overflow a signed 64-bit value; the answer has to
        // be "no footprint" all the same.
        QCOMPARE(GridPacker::cells(w, std::numeric_limits<qint64>::max(), 0), std::nullopt);

        NotchWidget hidden = tile(u"h"_s, WidgetSize::oneByOne, 0, 5, 5);
        hidden.visible = false;
        const QList<NotchWidget> widgets { tile(u"a"_s, WidgetSize::twoByOne, 0, 0, 0),
            tile(u"b"_s, WidgetSize::oneByOne, 1, 5, 0), tile(u"out"_s, WidgetSize::twoByOne, 2, 5, 3),
            tile(u"far"_s, WidgetSize::oneByOne, 3, 0, std::numeric_limits<qint64>::max()), hidden };
        // Only a and b count. "out" would reach column 6, so it adds nothing, not even its cell
        // (5,3) inside the grid; "far" is below the grid and h is hidden.
        QCOMPARE(GridPacker::occupiedCells(widgets), QSet<GridCell>({ { 0, 0 }, { 1, 0 }, { 5, 0 } }));
        QCOMPARE(GridPacker::occupiedCells(widgets, u"a"_s), QSet<GridCell>({ { 5, 0 } }));
        // The tile has the id of the widget already there, whose cells are therefore ignored. The
        // same size under a new id is refused at (1,0), which a still covers.
        QVERIFY(GridPacker::fits(tile(u"a"_s, WidgetSize::twoByOne), 0, 0, widgets));
        QVERIFY(!GridPacker::fits(tile(u"new"_s, WidgetSize::twoByOne), 1, 0, widgets));
        // This covers (5,3), where "out" is stored, and still fits because a widget partly off the
        // grid occupies nothing.
        QVERIFY(GridPacker::fits(tile(u"new"_s, WidgetSize::twoByOne), 4, 3, widgets));
        QVERIFY(!GridPacker::fits(tile(u"new"_s, WidgetSize::twoByOne), 0, 23 + 1, widgets));
    }

    void addPlacesAtTheFirstFreeCell()
    {
        // a and b use columns 0 to 4 of row 0. The 2x2 cannot start in column 5, so c goes to
        // (0,1) and leaves (5,0) free.
        const NotchLayout packed = GridPacker::repack(layoutOf({ tile(u"a"_s, WidgetSize::twoByOne, 0),
            tile(u"b"_s, WidgetSize(3, 1), 1), tile(u"c"_s, WidgetSize::twoByTwo, 2) }));
        QCOMPARE(places(packed), QList<GridCell>({ { 0, 0 }, { 2, 0 }, { 0, 1 } }));
        // Position 42 and cell (3,3) are replaced by add, which puts d at (5,0) and numbers it 2,
        // ahead of c in row 1.
        NotchWidget added = tile(u"d"_s, WidgetSize::oneByOne, 42, 3, 3);
        added.visible = false;
        const auto result = GridPacker::add(added, packed);
        QVERIFY(result);
        QCOMPARE(ids(*result), QStringList({ u"a"_s, u"b"_s, u"d"_s, u"c"_s }));
        QCOMPARE(GridCell({ result->widgets[2].col, result->widgets[2].row }), GridCell({ 5, 0 }));
        QCOMPARE(result->widgets[2].position, 2);
        QVERIFY(!result->widgets[2].visible); // kept as passed in
        QCOMPARE(result->rows, packed.rows);
    }

    void usedRowsCountsVisibleWidgets()
    {
        // Row 3 plus a height of 2 gives 5. The layout's own rows value of 2 does not cap the
        // result.
        NotchLayout layout = layoutOf({ tile(u"a"_s, WidgetSize::twoByTwo, 0, 0, 3) });
        QCOMPARE(layout.usedRows(), 5);
        layout.widgets[0].visible = false;
        QCOMPARE(layout.usedRows(), 0);
        QCOMPARE(NotchLayout().usedRows(), 0);
    }

    void duplicateIdsIgnoreEachOther()
    {
        const NotchLayout layout = layoutOf({ tile(u"x"_s, WidgetSize::twoByOne, 0),
            tile(u"y"_s, WidgetSize::twoByOne, 1), tile(u"x"_s, WidgetSize::twoByOne, 2) });
        const NotchLayout packed = GridPacker::repack(layout);
        QCOMPARE(packed, literalRepack(layout));
        // The second "x" ignores the first and lands on it; only the first "x" is renumbered.
        QCOMPARE(places(packed), QList<GridCell>({ { 0, 0 }, { 2, 0 }, { 0, 0 } }));
        QCOMPARE(ids(packed), QStringList({ u"x"_s, u"y"_s, u"x"_s }));
    }

    void packerMatchesTheLiteralSearch()
    {
        // Random layouts, stored positions and all, against a plain search over occupied cells.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 300; ++round) {
            QList<NotchWidget> widgets;
            const int count = random.bounded(1, 60);
            for (int i = 0; i < count; ++i) {
                // Ids come from only count + 5 names and positions from count values, so repeats
                // are common. bounded() leaves out its upper limit: sizes run from 1x1 to 6x4, and
                // cells from -1 to 6 and -1 to 25, past every edge.
                NotchWidget w = tile(u"w%1"_s.arg(random.bounded(count + 5)),
                    WidgetSize(random.bounded(1, 7), random.bounded(1, 5)), random.bounded(count),
                    random.bounded(-1, 7), random.bounded(-1, 26));
                w.visible = random.bounded(4) != 0;
                widgets.append(w);
            }
            const NotchLayout layout = layoutOf(widgets);
            const NotchWidget probe
                = tile(u"w%1"_s.arg(random.bounded(count + 5)), WidgetSize(random.bounded(1, 7), 2));
            QCOMPARE(GridPacker::firstFit(probe, layout), literalFirstFit(probe, widgets));
            // fits() is compared at cells just outside the grid too, where no footprint has to
            // mean false.
            for (int k = 0; k < 20; ++k) {
                const qint64 col = random.bounded(-1, 7);
                const qint64 row = random.bounded(-1, 25);
                const auto footprint = GridPacker::cells(probe, col, row);
                const bool literal = footprint
                    && !QSet<GridCell>(footprint->cbegin(), footprint->cend())
                            .intersects(GridPacker::occupiedCells(widgets, probe.id));
                QCOMPARE(GridPacker::fits(probe, col, row, widgets), literal);
            }
            const NotchLayout packed = GridPacker::repack(layout);
            QCOMPARE(packed, literalRepack(layout));
            QSet<QString> distinct;
            for (const NotchWidget& w : widgets)
                distinct.insert(w.id);
            // Widgets that share an id may be placed on top of each other, so the invariants are
            // asked for only when all ids differ.
            if (distinct.size() == widgets.size())
                QCOMPARE(invariantBroken(packed), QString());
        }
    }

    void dragKeepsTheInvariants()
    {
        // The fixed seed repeats the same draws on each run, so a failing step can be reached
        // again.
        QRandomGenerator random(7);
        NotchLayout layout = GridPacker::repack(uniform(30, WidgetSize::oneByOne));
        for (int step = 0; step < 400; ++step) {
            // There has to be at least one widget to draw from, which is why the removal below
            // spares the last one.
            const QString id = layout.widgets[random.bounded(int(layout.widgets.size()))].id;
            switch (random.bounded(4)) {
            // Works like a drop: the target cell becomes an index that leaves out the dragged
            // widget, and move takes that index.
            case 0:
                layout = GridPacker::move(
                    id, GridPacker::orderIndex(random.bounded(6), random.bounded(24), id, layout), layout);
                break;
            case 1: {
                const WidgetSize size(random.bounded(1, 7), random.bounded(1, 5));
                // The size is changed only where the widget may grow in place; the repack
                // afterwards may still shift it and its neighbours.
                if (GridPacker::canResize(id, size, layout)) {
                    for (NotchWidget& w : layout.widgets)
                        if (w.id == id)
                            w.size = size;
                    layout = GridPacker::repack(layout);
                }
                break;
            }
            case 2:
                // The step number keeps new ids unique, and the letter n keeps them apart from the
                // w ids. When there is no room add returns nothing and the layout stays as it was.
                if (auto added = GridPacker::add(tile(u"n%1"_s.arg(step), WidgetSize(random.bounded(1, 4), 1)), layout))
                    layout = *added;
                break;
            default:
                if (layout.widgets.size() > 1)
                    layout.widgets.removeIf([&id](const NotchWidget& w) { return w.id == id; });
                layout = GridPacker::repack(layout);
                break;
            }
            QCOMPARE(invariantBroken(layout), QString());
        }
    }
};

// Runs on a QCoreApplication without a display. The moc output included below is needed because
// the class with Q_OBJECT is declared in a .cpp.
QTEST_GUILESS_MAIN(TestPacker)
#include "tst_packer.moc"
