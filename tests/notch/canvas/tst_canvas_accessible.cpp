/*
 * Checks what assistive software gets from the widget canvas through Qt's accessibility
 * interfaces. The canvas is the root, tiles are its children and badges are children of their
 * tile. Names, rectangles and states are compared with the canvas's own scene; items are then
 * pressed through their action interface, and the effects are read from Panel's recorders and
 * model. The test is one sequence on one panel, so each step relies on the state left by the one
 * before.
 */
#include "canvas_fixture.h"
#include "notch/view_model_edits.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

class TestCanvasAccessible : public QObject {
    Q_OBJECT

private slots:
    // A screen reader finds every painted tile by title and figure, each with the badges of the mode
    // named by their help texts, and presses them as a click would.
    void screenReaderReachesTilesAndBadges()
    {
        Panel p(sampleLayout());
        // Gives the names three kinds of state to express: a value for a and c, a setup prompt for
        // b, and no entry at all for d, which is announced as Loading.
        test::editTileData(p.view, [](NotchTileData& data) {
            data.states.insert(u"b"_s, TileState::needsSetup(u"Connect Stripe"_s));
            data.states.remove(u"d"_s);
        });
        QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(p.canvas);
        QVERIFY(canvas);
        QCOMPARE(canvas->childCount(), 4);
        QStringList names;
        for (int i = 0; i < canvas->childCount(); ++i)
            names.append(canvas->child(i)->text(QAccessible::Name));
        QCOMPARE(names, (QStringList { u"A, $12.3k"_s, u"B, Connect Stripe"_s, u"C, $12.3k"_s, u"D, Loading"_s }));

        QAccessibleInterface* c = canvas->child(2);
        QCOMPARE(c->role(), QAccessible::Button);
        QCOMPARE(c->parent(), canvas);
        QCOMPARE(canvas->indexOfChild(c), 2);
        const QRect cRect = p.tile(u"c"_s).toAlignedRect();
        // Accessible rectangles are in screen coordinates: the tile's frame is grown to whole
        // pixels, then shifted by the canvas's place on the screen.
        QCOMPARE(c->rect(), QRect(p.canvas->mapToGlobal(cRect.topLeft()), cRect.size()));
        QCOMPARE(canvas->childAt(c->rect().center().x(), c->rect().center().y()), c);

        // Outside edit mode: share; pressing the tile opens its link.
        QAccessibleInterface* a = canvas->child(0);
        QCOMPARE(a->childCount(), 1);
        QAccessibleInterface* share = a->child(0);
        QCOMPARE(share->text(QAccessible::Name), u"Share this metric"_s);
        QCOMPARE(share->parent(), a);
        QCOMPARE(share->rect().topLeft(),
            p.canvas->mapToGlobal(p.canvas->scene().badgeRects(*p.find(u"a"_s)).first().toAlignedRect().topLeft()));
        share->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(p.shared.size(), 1);
        QCOMPARE(p.shared.first().widget.id, u"a"_s);
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(p.opener.opened, QList<QUrl> { QUrl(u"https://example.com/a"_s) });

        // While editing: configure and remove; pressing a tile selects it.
        p.model.setIsEditing(true);
        // c was fetched before editing began, so the same interface has to report the badges of
        // the current mode, not those it had when created.
        QCOMPARE(c->childCount(), 2);
        QCOMPARE(c->child(0)->text(QAccessible::Name), u"Configure"_s);
        QCOMPARE(c->child(1)->text(QAccessible::Name), u"Remove this widget"_s);
        QVERIFY(!c->state().selected && c->state().selectable);
        c->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(p.canvas->selectedID(), u"c"_s);
        QVERIFY(c->state().selected);
        c->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(p.configured.size(), 1);
        c->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!p.find(u"c"_s));
        // The pointer is still held although its tile is gone; the interface must stay callable
        // and report itself invalid.
        QVERIFY(!c->isValid());
        QCOMPARE(canvas->childCount(), 3);
    }
};

QTEST_MAIN(TestCanvasAccessible)
#include "tst_canvas_accessible.moc"
