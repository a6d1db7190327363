/*
 * Drives the share editor's widget with simulated clicks, key presses and menu triggers and checks
 * what it shows and hands out: the preview card, the toolbar's chips, menus and picker, the
 * clipboard picture and the saved file. Each test builds its own Window, acts on the toolbar or
 * the view, then reads back the editor's state, its preview image or a grab of the widget and
 * compares positions, colours or the share of pixels changed. Save paths come from recording file
 * dialogs, so nobody has to answer one. Fades are moved by setting their time instead of waiting.
 */
#include "platform/gui/clipboard.h"
#include "platform/motion.h"
#include "platform/reduce_motion.h"
#include "platform/symbols.h"
#include "share/editor/background_picker.h"
#include "share/editor/share_editor_view.h"
#include "share/editor/share_toolbar.h"
#include "share_samples.h"
#include "support/image_probe.h"
#include "support/recording_file_dialogs.h"
#include "support/surface_probe.h"
#include "tiles/theme.h"
#include "tiles/tile_samples.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// A shown editor with everything it depends on. The view is declared last because members are
// built in order and destroyed in reverse: the clock, clipboard and dialogs given to its
// constructor exist before it and outlive it. Tests also set dialogs.answer after construction,
// and the view acts on the new value.
struct Window {
    // The fixed positions in the tests are worked out from 900 by 760; a test that wants another
    // size resizes the view afterwards.
    explicit Window(ShareRequest request = test::shareRequest(), QSize size = QSize(900, 760))
        : view(std::move(request), clipboard, dialogs, clock)
    {
        view.resize(size);
        view.show();
    }
    ManualClock clock;
    SystemClipboard clipboard;
    test::RecordingFileDialogs dialogs;
    ShareEditorView view;
};

// Callers trigger the result at once, so the text they pass has to match an item exactly, dash
// included.
QAction* itemNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// How many of the picture's pixels differ between two drawings of the same size.
double changedShare(const QImage& a, const QImage& b)
{
    // Different sizes count as wholly changed, which also keeps pixel() from being asked for a
    // point outside b.
    if (a.size() != b.size())
        return 1;
    qint64 changed = 0;
    qint64 looked = 0;
    // Reads every second pixel of every second row, about a quarter of the picture: 540 by 540
    // pixels give 270 x 270 = 72900 samples. The result is a share of these samples.
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2, ++looked)
            changed += a.pixel(x, y) != b.pixel(x, y);
    }
    // Two empty images have equal sizes and no samples; they count as unchanged instead of
    // dividing by zero.
    return looked ? double(changed) / double(looked) : 0;
}

} // namespace

// QtTest runs the private slots one after another, and a slot ending in _data supplies the rows
// for the slot named without it. As no window is shared, a frame, background or chart chosen in
// one test does not reach the next.
class TestShareEditorView : public QObject {
    Q_OBJECT

private slots:
    // A live preview of the card, centred above the toolbar at its own size while the window allows.
    void showsThePreview()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        // Centred in the 717 points above the bar, on whole pixels.
        QCOMPARE(w.view.previewRect(), QRectF(180, 89, 540, 540));
        const QImage shot = w.view.grab().toImage();
        test::saveArtifact(shot, u"share-editor"_s);
        // The window shows the card as drawn, on a dark backdrop of its own.
        const QImage& card = w.view.previewImage();
        QCOMPARE(card.deviceIndependentSize(), QSizeF(540, 540));
        // The probes are in the card's own points; adding the preview's origin (180, 89) finds the
        // same spot in the window. The differences of the three channels are summed and may reach
        // 0.02 in total.
        for (const QRectF probe : { QRectF(20, 280, 60, 60), QRectF(300, 200, 40, 40) }) {
            const QColor shown = test::meanColour(shot, probe.translated(180, 89));
            const QColor drawn = test::meanColour(card, probe);
            QVERIFY(std::abs(shown.redF() - drawn.redF()) + std::abs(shown.greenF() - drawn.greenF())
                    + std::abs(shown.blueF() - drawn.blueF())
                < 0.02);
        }
        // The window's top left corner lies outside the card and shows the backdrop alone, so it
        // serves as the reference that the card's own background has to be greener than.
        const QColor corner = test::meanColour(shot, QRectF(4, 4, 40, 40));
        QVERIFY(corner.lightnessF() < 0.2);
        const QColor aurora = test::meanColour(card, QRectF(20, 280, 60, 60));
        QVERIFY(aurora.greenF() > corner.greenF() + 0.1);
        // The toolbar floats 18 points above the bottom, centred.
        const QRect bar = w.view.toolbar()->geometry();
        // QRect's bottom() is top + height - 1, so one is added to get the real edge, 760 - 18 =
        // 742.
        QCOMPARE(bar.bottom() + 1, 760 - 18);
        // The centre of an integer rectangle is rounded, so the bar may read one point off 450.
        QVERIFY(std::abs(bar.center().x() - 450) <= 1);
        QCOMPARE(w.view.toolbar()->frameChip()->toolTip(), u"Frame: Square"_s);
        QCOMPARE(w.view.toolbar()->backgroundChip()->toolTip(), u"Background: Aurora"_s);
        QCOMPARE(w.view.toolbar()->chartChip()->toolTip(), u"Chart: Line"_s);
        QVERIFY(w.view.toolbar()->chartChip()->isVisible());
    }

    void frameChangeResizesThePreview()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QMenu* menu = w.view.toolbar()->frameMenu();
        QStringList items;
        for (QAction* action : menu->actions())
            items << action->text();
        // The order counts as well as the wording: the test of the menus' colours looks for Story
        // at row 2.
        QCOMPARE(items,
            (QStringList { u"Square — Instagram post"_s, u"Portrait — Instagram 4:5"_s, u"Story — Reels, TikTok"_s,
                u"Post — X, LinkedIn"_s, u"Landscape — YouTube, slides"_s }));
        itemNamed(menu, u"Story — Reels, TikTok"_s)->trigger();
        // 960 points tall does not fit: the card shrinks to leave room for the margins and the bar.
        const double p = (760.0 - 150) / 960;
        QTRY_COMPARE(w.view.previewRect().size(), QSizeF(540 * p, 960 * p));
        const QSizeF drawn = w.view.previewImage().deviceIndependentSize();
        // An image has whole pixels where the rectangle can have fractions, so the drawn size is
        // held to within one point.
        QVERIFY(std::abs(drawn.width() - 540 * p) < 1 && std::abs(drawn.height() - 960 * p) < 1);
        QCOMPARE(w.view.toolbar()->frameChip()->toolTip(), u"Frame: Story"_s);
        test::saveArtifact(w.view.grab().toImage(), u"share-editor-story"_s);
    }

    // Choosing a thumbnail closes the popover and redraws the card on the new backdrop at once.
    void backgroundPickerChoosesAndCloses()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        // A copy, not a reference: QImage shares its pixels until one side changes, so this keeps
        // the old card when the view redraws.
        const QImage before = w.view.previewImage();
        QTest::mouseClick(w.view.toolbar()->backgroundChip(), Qt::LeftButton);
        BackgroundPicker* picker = w.view.toolbar()->backgroundPicker();
        QVERIFY(picker);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        test::saveArtifact(picker->grab().toImage(), u"share-editor-backgrounds"_s);
        QStringList names;
        for (BackgroundThumbnail* t : picker->thumbnails())
            names << t->background().name;
        QCOMPARE(names.size(), 28);
        QCOMPARE(names.mid(10, 2), (QStringList { u"Amber"_s, u"Amethyst"_s }));
        QVERIFY(picker->thumbnails().front()->isCurrent());

        // The thumbnail is taken by position and its id checked before the click, so a reordered
        // list fails here and not later as a puzzling mismatch in the state.
        BackgroundThumbnail* nightfall = picker->thumbnails()[17];
        QCOMPARE(nightfall->background().id, u"haze-nightfall"_s);
        QTest::mouseClick(nightfall, Qt::LeftButton);
        QVERIFY(!picker->isVisible());
        QCOMPARE(w.view.state().background().id, u"haze-nightfall"_s);
        QCOMPARE(w.view.toolbar()->backgroundChip()->toolTip(), u"Background: Nightfall"_s);
        // More than half of the samples must differ, which tells a new backdrop from a redrawn
        // tile; chartMenuRedrawsTheTile expects less than half.
        QVERIFY(changedShare(before, w.view.previewImage()) > 0.5);
    }

    // The shape and chart menus and the background popover are the dark window's: dark fills, the
    // current choice checked (or outlined), section titles and rows readable, a thin dark scroll bar.
    void theMenusAndThePickerOpenInTheWindowsColours_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("@1x") << qreal(1);
        QTest::newRow("@2x") << qreal(2);
    }

    void theMenusAndThePickerOpenInTheWindowsColours()
    {
        QFETCH(qreal, scale);
        const SurfaceColours colours = NotchTheme::surfaceColours();
        // Keeps the pictures saved for the two scales apart, as in share-editor-toolbar@2x.
        const QString suffix = u"@%1x"_s.arg(int(scale));
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        // A row's text starts after the check column and the icon.
        const int textStart = 26 + 16 + 6;

        // The pickers' chevrons, at rest, read at 4.5:1 on their chips.
        {
            const QImage bar = test::drawnPopup(&w.view, scale);
            test::saveArtifact(bar, u"share-editor-toolbar"_s + suffix);
            const double box = Symbols::boxSize(PickerChip::chevronSize);
            for (const PickerChip* chip : w.view.toolbar()->findChildren<PickerChip*>()) {
                // findChildren also returns hidden chips, which leave nothing in the picture to
                // measure.
                if (!chip->isVisible())
                    continue;
                const QPoint origin = chip->mapTo(&w.view, QPoint(0, 0));
                const QColor ground
                    = test::colourAt(bar, origin + QPointF(chip->width() - 3, chip->rect().height() / 2.0));
                // The chevron's box ends one padding before the chip's right edge and is centred
                // in its height. The chip's origin turns it into the window's coordinates, which
                // are those of the picture.
                const QRectF chevron(origin.x() + chip->width() - PickerChip::padding - box,
                    origin.y() + (chip->rect().height() - box) / 2, box, box);
                const double ink = test::inkContrast(bar, chevron, ground);
                QVERIFY2(ink >= 4.5, qPrintable(u"a chevron at %1:1"_s.arg(ink, 0, 'f', 2)));
            }
        }

        // The first pass opens the menu on the default, Square, with row 0 checked. The second
        // picks Story beforehand, so the check mark has to have moved to row 2.
        for (const QString& pick : { QString(), u"Story — Reels, TikTok"_s }) {
            if (!pick.isEmpty())
                itemNamed(w.view.toolbar()->frameMenu(), pick)->trigger();
            QTest::mouseClick(w.view.toolbar()->frameChip(), Qt::LeftButton);
            QMenu* menu = w.view.toolbar()->frameMenu();
            QTRY_VERIFY(menu->isVisible());
            const QList<test::PopupRow> rows = test::menuRows(menu);
            QCOMPARE(rows.at(pick.isEmpty() ? 0 : 2).checked, true);
            const QStringList faults = test::lookOfOpenPopup(menu, rows, colours, scale,
                u"share-editor-frame-menu%1%2"_s.arg(pick.isEmpty() ? QString() : u"-story"_s, suffix), textStart);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
            // Closed so that the next click on the chip opens the menu afresh.
            menu->close();
        }

        QTest::mouseClick(w.view.toolbar()->chartChip(), Qt::LeftButton);
        QMenu* charts = w.view.toolbar()->chartMenu();
        QTRY_VERIFY(charts->isVisible());
        QVERIFY(test::menuRows(charts).at(0).checked);
        QStringList faults = test::lookOfOpenPopup(
            charts, test::menuRows(charts), colours, scale, u"share-editor-chart-menu"_s + suffix, textStart);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        charts->close();

        QTest::mouseClick(w.view.toolbar()->backgroundChip(), Qt::LeftButton);
        BackgroundPicker* picker = w.view.toolbar()->backgroundPicker();
        QVERIFY(picker);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        const QImage image = test::drawnPopup(picker, scale);
        test::saveArtifact(image, u"share-editor-backgrounds"_s + suffix);
        // The popover's fill under the thumbnails, not a light panel.
        const QColor fill = test::colourAt(image, QPointF(6, picker->height() - 6));
        QVERIFY2(test::near(fill, colours.background), qPrintable(fill.name()));
        QStringList titles;
        for (const QLabel* label : picker->findChildren<QLabel*>()) {
            // Titles are noted before the visibility check, so a section that is scrolled out of
            // view still counts as present. Contrast is measured only for labels wholly inside the
            // popover, since its picture cuts off or lacks the rest.
            titles << label->text();
            const QRect at(label->mapTo(picker, QPoint(0, 0)), label->size());
            if (!picker->rect().contains(at) || !label->isVisibleTo(picker))
                continue;
            const double ink = test::inkContrast(image, at, fill);
            QVERIFY2(ink >= 4.5, qPrintable(label->text() + u" at "_s + QString::number(ink)));
        }
        QVERIFY(titles.contains(u"Aurora"_s));
        QVERIFY(titles.contains(u"Haze"_s));
        // The picker can hold scroll bars of both directions; the vertical one is singled out for
        // the checks.
        QScrollBar* bar = nullptr;
        for (QScrollBar* each : picker->findChildren<QScrollBar*>()) {
            if (each->orientation() == Qt::Vertical)
                bar = each;
        }
        QVERIFY(bar && bar->isVisible());
        faults = test::scrollBarFaults(bar, 10);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        picker->hide();
    }

    void chartMenuRedrawsTheTile()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        const QImage before = w.view.previewImage();
        QMenu* menu = w.view.toolbar()->chartMenu();
        QStringList items;
        for (QAction* action : menu->actions())
            items << action->text();
        QCOMPARE(items, (QStringList { u"Line"_s, u"Bars"_s, u"None"_s }));
        itemNamed(menu, u"Bars"_s)->trigger();
        QCOMPARE(w.view.state().chart(), ChartKind::bars);
        QCOMPARE(w.view.toolbar()->chartChip()->toolTip(), u"Chart: Bars"_s);
        // Only the chart changes: a part of the picture, not the whole.
        const double changed = changedShare(before, w.view.previewImage());
        // The lower bound catches a tile that was not redrawn, the upper one a change that spread
        // over the rest of the card. The measured share is printed on failure.
        QVERIFY2(changed > 0.01 && changed < 0.5, qPrintable(QString::number(changed)));
    }

    void noChartChoiceWithoutASeries_data()
    {
        QTest::addColumn<TileState>("state");
        // The first two rows pass no series at all; the third passes one, but a single point is
        // not enough to offer a choice of chart.
        QTest::newRow("loading") << TileState::loading();
        QTest::newRow("failed") << TileState::failed(u"Rate limited"_s);
        QTest::newRow("one point") << TileState::value(test::revenueSeries(1));
    }
    void noChartChoiceWithoutASeries()
    {
        QFETCH(TileState, state);
        Window w(test::shareRequest(state));
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        QVERIFY(!w.view.toolbar()->chartChip()->isVisible());
        // isVisible() is also false for a child of a hidden parent. The other two chips being
        // visible shows that the chart chip is hidden by itself.
        QVERIFY(w.view.toolbar()->frameChip()->isVisible());
        QVERIFY(w.view.toolbar()->backgroundChip()->isVisible());
        QVERIFY(!w.view.previewImage().isNull());
    }

    void copyFillsTheClipboard()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        // Post exports at 1200 by 675, where the default Square gives 1080 by 1080, so the size
        // below proves that the copy follows the chosen frame.
        itemNamed(w.view.toolbar()->frameMenu(), u"Post — X, LinkedIn"_s)->trigger();
        // Without this, a picture already on the clipboard could pass the check.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(w.view.toolbar()->copyButton(), Qt::LeftButton);
        QTRY_COMPARE(QGuiApplication::clipboard()->image().size(), QSize(1200, 675));
    }

    // Command-S saves; the status line tells where, and narrow windows drop it, then the words.
    void downloadAndTheToolbarForms()
    {
        QTemporaryDir dir;
        // The folder needs a known name because the status line shows the last part of its path.
        QVERIFY(QDir(dir.path()).mkdir(u"Downloads"_s));
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.view));
        // Qt fires window shortcuts only in the active window, so the key press waits for
        // activation.
        w.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        w.dialogs.answer = dir.filePath(u"Downloads/card.png"_s);
        // On macOS Qt reports the Command key as ControlModifier, so the same line presses
        // Command-S there and Ctrl+S elsewhere.
        QTest::keyClick(&w.view, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(w.dialogs.asked.size(), 1);
        QVERIFY(QFile::exists(dir.filePath(u"Downloads/card.png"_s)));
        ShareToolbar* bar = w.view.toolbar();
        // Variant 1 is the form with the status line. Higher numbers drop more: at 3 the copy
        // button has no text and the download button has an icon.
        QCOMPARE(bar->variant(), 1);
        QVERIFY(bar->statusLabel()->isVisible());
        QCOMPARE(bar->statusLabel()->text(), u"Saved to Downloads"_s);
        QCOMPARE(bar->copyButton()->text(), u"Copy"_s);
        // Jumps to the end of the 0.15 s fade, so that the picture shows the line at full
        // strength.
        bar->statusMotion()->setCurrentTime(150);
        test::saveArtifact(w.view.grab().toImage(), u"share-editor-saved"_s);

        // A write that fails (a file stands where a folder should) shows its sentence in place of
        // the saved line, which stays underneath.
        QFile blocker(dir.filePath(u"blocker"_s));
        // Opening for writing creates the file, and a plain file at this path means that
        // blocker/inside cannot be made.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        w.dialogs.answer = dir.filePath(u"blocker/inside/card.png"_s);
        // The wider window gives the failure sentence room, as the toolbar has to stay in variant
        // 1 to show it.
        w.view.resize(1100, 700);
        QTest::mouseClick(bar->downloadButton(), Qt::LeftButton);
        QVERIFY(bar->statusLabel()->text().startsWith(u"Could not write the file: "_s));
        QVERIFY(w.view.state().savedTo());
        QCOMPARE(bar->variant(), 1);
        bar->statusMotion()->setCurrentTime(150);
        test::saveArtifact(w.view.grab().toImage(), u"share-editor-failed"_s);

        int previous = bar->variant();
        // Widths only go down, so the variant may stay or rise but not fall back. The last one,
        // 520, is also the share window's minimum width.
        for (const int width : { 900, 700, 600, 520 }) {
            w.view.resize(width, 600);
            QVERIFY(bar->geometry().left() >= 0 && bar->geometry().right() < width);
            QVERIFY(bar->variant() >= previous);
            previous = bar->variant();
            QCOMPARE(bar->statusLabel()->isVisible(), bar->variant() == 1);
            QCOMPARE(bar->copyButton()->text().isEmpty(), bar->variant() == 3);
            QCOMPARE(bar->downloadButton()->icon().isNull(), bar->variant() != 3);
        }
        // Without this the loop would also pass if the bar kept variant 1 at every width.
        QVERIFY(previous > 1);
        test::saveArtifact(w.view.grab().toImage(), u"share-editor-narrow"_s);
    }

    // A new status line fades in with an ease-out of 0.15 s and a cleared one fades out before it
    // goes; with reduced motion it comes and goes at once.
    void statusLineFades_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("animated") << false;
        QTest::newRow("reduced motion") << true;
    }
    void statusLineFades()
    {
        QFETCH(bool, reduced);
        QTemporaryDir dir;
        Window w;
        ReduceMotion motion;
        // Fixes the setting for the row, whatever the machine running the test prefers.
        motion.setSettingOverride(reduced);
        ShareToolbar* bar = w.view.toolbar();
        bar->setReduceMotion(&motion);
        MotionAnimation* fade = bar->statusMotion();
        QCOMPARE(fade->animation(), Motion::easeOut(0.15));

        w.dialogs.answer = dir.filePath(u"card.png"_s);
        QTest::mouseClick(bar->downloadButton(), Qt::LeftButton);
        QVERIFY(bar->statusLabel()->isVisible());
        QCOMPARE(bar->statusLabel()->text(), u"Saved to "_s + QFileInfo(dir.path()).fileName());
        if (reduced) {
            QCOMPARE(fade->state(), QAbstractAnimation::Stopped);
        } else {
            // Right after the click the fade has started but not advanced, so the opacity is still
            // 0. From here the test sets the time itself: 75 of 150 ms is half way.
            QCOMPARE(fade->state(), QAbstractAnimation::Running);
            QCOMPARE(bar->statusOpacity(), 0.0);
            fade->setCurrentTime(75);
            // Ease-out: most of the way there at half time.
            QVERIFY2(bar->statusOpacity() > 0.6 && bar->statusOpacity() < 0.8,
                qPrintable(QString::number(bar->statusOpacity())));
            fade->setCurrentTime(150);
        }
        // Both rows meet here: the animated one was moved to its end, the reduced one got there
        // without running.
        QCOMPARE(bar->statusOpacity(), 1.0);

        // A copy clears the line.
        QTest::mouseClick(bar->copyButton(), Qt::LeftButton);
        // During the fade-out the label stays visible and keeps its old text; otherwise the words
        // would vanish as the fade begins.
        if (!reduced) {
            QVERIFY(bar->statusLabel()->isVisible());
            QCOMPARE(bar->statusLabel()->text(), u"Saved to "_s + QFileInfo(dir.path()).fileName());
            fade->setCurrentTime(75);
            // The fade-in's bounds mirrored: with 0.6 to 0.8 of the way done from 1 to 0, 0.2 to
            // 0.4 is left.
            QVERIFY2(bar->statusOpacity() > 0.2 && bar->statusOpacity() < 0.4,
                qPrintable(QString::number(bar->statusOpacity())));
            // Reaching the full duration stops the animation, and by then the label has to be
            // hidden.
            fade->setCurrentTime(150);
        }
        QVERIFY(!bar->statusLabel()->isVisible());
        QCOMPARE(fade->state(), QAbstractAnimation::Stopped);
    }
};

// The moc output is included after the class because Q_OBJECT is used in a .cpp file, and the
// generated code needs the full class definition.
QTEST_MAIN(TestShareEditorView)
#include "tst_share_editor_view.moc"
