// Menus, drop-down lists, scroll bars and tool buttons of a surface take its colours: opened for real,
// drawn light and dark at scale 1 and 2 (written as images for a person to look at), and measured. A
// surface has one style and one watch, which go with it.
#include "platform/gui/surface_look.h"
#include "platform/gui/surface_style.h"
#include "support/surface_probe.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

const SurfaceColours darkSurface { QColor(40, 40, 43), Qt::white, QColor::fromRgbF(1, 1, 1, 0.62f),
    QColor(10, 132, 255) };
const SurfaceColours lightSurface { Qt::white, QColor(29, 29, 31), QColor(106, 106, 112), QColor(0, 112, 235) };

// A surface: a window with a field, a drop-down, a "…" button and a tall scrolling list.
struct Surface {
    QWidget root;
    QLineEdit* field = new QLineEdit(u"Some text"_s, &root);
    QComboBox* combo = new QComboBox(&root);
    QToolButton* more = new QToolButton(&root);
    QScrollArea* scroll = new QScrollArea(&root);

    Surface()
    {
        auto* column = new QVBoxLayout(&root);
        column->addWidget(field);
        column->addWidget(combo);
        column->addWidget(more);
        column->addWidget(scroll);
        more->setText(u"…"_s);
        more->setObjectName(u"more"_s);
        more->setAutoRaise(true);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setMenu(new QMenu(more));
        combo->addItems({ u"Short — 1.2M"_s, u"Full — 1,243,901"_s, u"Off"_s });
        combo->setCurrentIndex(1);
        auto* tall = new QWidget;
        tall->setMinimumSize(100, 1200);
        scroll->setWidget(tall);
        root.resize(320, 240);
    }
};

QString slug(bool dark, qreal scale) { return u"%1@%2x"_s.arg(dark ? u"dark"_s : u"light"_s).arg(int(scale)); }

} // namespace

class TestSurfaceLook : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { test::closePopups(); }

    void theSelectionKeepsWhiteTextReadable_data()
    {
        QTest::addColumn<QColor>("accent");
        QTest::newRow("system blue, dark") << QColor(10, 132, 255);
        QTest::newRow("system blue, light") << QColor(0, 112, 235);
        QTest::newRow("yellow") << QColor(255, 214, 10);
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("already dark") << QColor(0, 60, 150);
        QTest::newRow("translucent") << QColor::fromRgbF(0.2f, 0.6f, 1, 0.5f);
    }

    void theSelectionKeepsWhiteTextReadable()
    {
        QFETCH(QColor, accent);
        SurfaceColours colours = darkSurface;
        colours.accent = accent;
        const QColor selection = colours.selection();
        QCOMPARE(selection.alpha(), 255);
        QVERIFY2(test::contrastOf(selection, colours.selectionText()) >= 5, qPrintable(selection.name()));
        // No darker than needed: a dark accent stays as it is, a lighter one keeps its hue.
        if (test::contrastOf(accent, Qt::white) >= 5 && accent.alpha() == 255)
            QCOMPARE(selection, accent);
        else
            QVERIFY(test::contrastOf(selection, Qt::white) < 5.6);
        if (accent.hsvSaturation() > 50)
            QVERIFY(std::abs(selection.hsvHue() - accent.toRgb().hsvHue()) <= 3);
    }

    void popupsOpenInTheSurfacesColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("light @1x") << false << qreal(1);
        QTest::newRow("dark @1x") << true << qreal(1);
        QTest::newRow("light @2x") << false << qreal(2);
        QTest::newRow("dark @2x") << true << qreal(2);
    }

    void popupsOpenInTheSurfacesColours()
    {
        QFETCH(bool, dark);
        QFETCH(qreal, scale);
        const SurfaceColours colours = dark ? darkSurface : lightSurface;
        Surface surface;
        surface.root.setPalette(colours.palette());
        surface.root.setAutoFillBackground(true);
        SurfaceLook::follow(&surface.root, colours);
        surface.root.show();

        // The field's context menu is made when asked for: it is still the surface's.
        QMenu* menu = test::openContextMenu(surface.field);
        QVERIFY(menu);
        QVERIFY(SurfaceLook::isStyled(menu));
        QImage image = test::drawnPopup(menu, scale);
        test::saveArtifact(image, u"popup-context-menu-"_s + slug(dark, scale));
        QStringList faults = test::popupFaults(image, menu->size(), test::menuRows(menu), colours);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        test::closePopups();

        // The drop-down's list: its rows, and the check mark on the current choice only.
        QWidget* list = test::openDropDown(surface.combo);
        QTRY_VERIFY(list->isVisible());
        image = test::drawnPopup(list, scale);
        test::saveArtifact(image, u"popup-drop-down-"_s + slug(dark, scale));
        faults = test::popupFaults(image, list->size(), test::dropDownRows(surface.combo), colours);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        test::closePopups();

        // A menu's section title reads at 4.5:1 too.
        QMenu sections(&surface.root);
        QAction* title = sections.addSection(u"Aurora"_s);
        sections.addAction(u"First"_s);
        sections.popup(surface.root.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(sections.isVisible());
        image = test::drawnPopup(&sections, scale);
        test::saveArtifact(image, u"popup-section-title-"_s + slug(dark, scale));
        const QRect titleRow = sections.actionGeometry(title);
        QVERIFY(test::inkContrast(image, titleRow, colours.background) >= 4.5);
        sections.close();

        // The list's scroll bar: thin, its handle the only thing drawn, no arrow buttons.
        QScrollBar* bar = surface.scroll->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        faults = test::scrollBarFaults(bar, SurfaceStyle::scrollBarExtent);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        QImage barImage((QSizeF(bar->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        barImage.setDevicePixelRatio(scale);
        barImage.fill(colours.background);
        bar->render(&barImage, {}, {}, QWidget::RenderFlags());
        test::saveArtifact(barImage, u"popup-scroll-bar-"_s + slug(dark, scale));
        // The handle at the top stands out from the fill; the track below it is the fill itself.
        QVERIFY(test::inkContrast(barImage, QRectF(0, 2, bar->width(), 20), colours.background) > 1.5);
        QVERIFY(test::near(
            test::colourAt(barImage, QPointF(bar->width() / 2.0, bar->height() - 3.0)), colours.background, 1));

        // A tool button with a menu: no bevel, no menu arrow, its text readable on it in every state.
        faults = test::toolButtonFaults(surface.more, scale, u"popup-tool-button-"_s + slug(dark, scale));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
    }

    // A pane built elsewhere (a factory makes it before the surface places it), its scroll bars
    // already polished there, takes the look once it joins.
    void whatJoinsTheSurfaceLaterTakesItsLook()
    {
        Surface surface;
        SurfaceLook::follow(&surface.root, darkSurface);
        surface.root.show();
        auto* pane = new QScrollArea;
        pane->setWidget(new QWidget);
        pane->ensurePolished();
        QVERIFY(!SurfaceLook::isStyled(pane->verticalScrollBar()));
        pane->setParent(&surface.root);
        surface.root.layout()->addWidget(pane);
        QVERIFY(SurfaceLook::isStyled(pane->verticalScrollBar()));
        QVERIFY(SurfaceLook::isStyled(pane->horizontalScrollBar()));
    }

    // Every menu, scroll bar and tool button of a surface draws with its one style; the style and the
    // surface's watch go with the surface.
    void aSurfaceHasOneStyleThatGoesWithIt()
    {
        auto surface = std::make_unique<Surface>();
        SurfaceLook::follow(&surface->root, lightSurface);
        surface->root.show();
        QMenu* menu = test::openContextMenu(surface->field);
        QVERIFY(menu);
        QScrollBar* bar = surface->scroll->verticalScrollBar();
        QVERIFY(SurfaceLook::isStyled(menu) && SurfaceLook::isStyled(bar) && SurfaceLook::isStyled(surface->more));
        QCOMPARE(menu->style(), bar->style());
        QCOMPARE(surface->more->style(), bar->style());
        QCOMPARE(surface->scroll->horizontalScrollBar()->style(), bar->style());
        const QPointer<QStyle> style = bar->style();
        const QPointer<QObject> watch = surface->root.findChild<QObject*>(u"surfaceLookWatch"_s);
        QVERIFY(watch);
        test::closePopups();

        surface.reset();
        QVERIFY(!style);
        QVERIFY(!watch);
    }

    void popupsOutsideTheSurfaceAreLeftAlone()
    {
        Surface surface;
        QLineEdit outside;
        SurfaceLook::follow(&surface.root, darkSurface);
        surface.root.show();
        outside.show();
        QMenu* menu = test::openContextMenu(&outside);
        QVERIFY(menu);
        QVERIFY(!SurfaceLook::isStyled(menu));
        QVERIFY(!SurfaceLook::isStyled(outside.findChild<QScrollBar*>()));
    }

    void aNewSchemeRecoloursWhatIsOpen()
    {
        Surface surface;
        SurfaceLook::follow(&surface.root, lightSurface);
        surface.root.show();
        QMenu* menu = test::openContextMenu(surface.field);
        QVERIFY(menu);
        QVERIFY(test::near(
            test::colourAt(test::drawnPopup(menu, 1), QPointF(menu->width() - 2.5, 3)), lightSurface.background));
        SurfaceLook::follow(&surface.root, darkSurface);
        QImage image = test::drawnPopup(menu, 1);
        QVERIFY(test::near(test::colourAt(image, QPointF(menu->width() - 2.5, 3)), darkSurface.background));
        QCOMPARE(menu->palette().color(QPalette::Window), darkSurface.background);
    }
};

QTEST_MAIN(TestSurfaceLook)
#include "tst_surface_look.moc"
