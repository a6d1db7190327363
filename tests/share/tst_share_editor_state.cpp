/*
 * Exercises the state behind the share editor without a window: the choices of frame, backdrop and
 * chart, copying, saving, and the status line that reports the outcome. Each test makes an Editor,
 * whose clipboard and file dialog only record what is asked of them, sets the answer the dialog
 * will give, and then looks at signals, status and the files on disk. Saving writes real files
 * into temporary folders. Two tests need a folder that refuses writes or runs full, and they skip
 * themselves where none can be made.
 */
#include "share/editor/share_editor_state.h"
#include "share_samples.h"
#include "support/recording_clipboard.h"
#include "support/recording_file_dialogs.h"
#include "tiles/tile_samples.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The order of the members matters: clock, clipboard and dialogs are built before the state that
// receives them and destroyed after it. Tests change dialogs.answer after construction and the
// state sees it, so it works with these very objects.
struct Editor {
    explicit Editor(ShareRequest request = test::shareRequest())
        : state(std::move(request), clipboard, dialogs, clock)
    {
    }
    ManualClock clock;
    test::RecordingClipboard clipboard;
    test::RecordingFileDialogs dialogs;
    ShareEditorState state;
};

// Hidden and system entries are included so that a leftover temporary file whose name starts with
// a dot is found too.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A folder nothing can be written into. Permissions do not hold back root, so root gets a read-only
// file system of its own there instead.
class ReadOnlyFolder {
public:
    ReadOnlyFolder()
    {
        // The folder sits inside the temporary directory, so it can be made unwritable while its
        // parent stays writable and can still be removed.
        path = m_dir.filePath(u"Exports"_s);
        QDir().mkpath(path);
        // The mount can fail even for root, for instance in a container without the right to
        // mount. Then both flags stay false and ready() tells the test to skip.
        if (::geteuid() == 0)
            m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        else
            m_ok = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    ~ReadOnlyFolder()
    {
        // The order matters: the mount has to go before the directory beneath it can be changed.
        // Write permission is then given back, so that m_dir, which is destroyed after this body,
        // can delete the folder.
        if (m_mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool ready() const { return m_mounted || m_ok; }

    QString path;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_ok = false;
};

} // namespace

class TestShareEditorState : public QObject {
    Q_OBJECT

private slots:
    void startsFresh()
    {
        ShareRequest request = test::shareRequest();
        request.widget.chart = ChartKind::gauge;
        Editor e(request);
        QCOMPARE(e.state.frame().id, u"square"_s);
        QCOMPARE(e.state.background().id, u"aurora-aurora"_s);
        // A gauge keeps its own chart and names it, though the menu offers only Line, Bars and None.
        QCOMPARE(e.state.chart(), ChartKind::gauge);
        QCOMPARE(e.state.frameHelp(), u"Frame: Square"_s);
        QCOMPARE(e.state.backgroundHelp(), u"Background: Aurora"_s);
        QCOMPARE(e.state.chartHelp(), u"Chart: Gauge"_s);
        QCOMPARE(ShareEditorState::chartChoices(), (QList { ChartKind::sparkline, ChartKind::bars, ChartKind::none }));
        QCOMPARE(ShareEditorState::frameItemText(ShareFrame::square()), u"Square — Instagram post"_s);
        QCOMPARE(e.state.statusKind(), ShareEditorState::StatusKind::none);
        QCOMPARE(e.state.statusText(), QString());
        // The card always gets the chosen chart.
        QCOMPARE(e.state.card().chart, std::optional(ChartKind::gauge));
        // The editor draws a 2 × 2 tile although the sample request's widget is 2 × 1.
        QCOMPARE(e.state.card().widgetSize, WidgetSize::twoByTwo);
    }

    // A choice of chart needs a value with at least two points, since a single point has no course
    // to draw. The rows for one and two points mark that boundary; states without a value never
    // qualify.
    void chartChoice_data()
    {
        QTest::addColumn<TileState>("state");
        QTest::addColumn<bool>("offered");
        QTest::newRow("a month of values") << TileState::value(test::revenueSeries(30)) << true;
        QTest::newRow("two points") << TileState::value(test::revenueSeries(2)) << true;
        QTest::newRow("one point") << TileState::value(test::revenueSeries(1)) << false;
        QTest::newRow("no points") << TileState::value(test::revenueSeries(0)) << false;
        QTest::newRow("failed") << TileState::failed(u"Rate limited"_s) << false;
        QTest::newRow("needs setup") << TileState::needsSetup(u"Pick a connection"_s) << false;
        QTest::newRow("loading") << TileState::loading() << false;
    }
    void chartChoice()
    {
        QFETCH(TileState, state);
        QFETCH(bool, offered);
        QCOMPARE(ShareEditorState::offersChartChoice(state), offered);
        Editor e(test::shareRequest(state));
        // The member must give the same answer for its own request as the static function gives
        // for the bare state.
        QCOMPARE(e.state.offersChartChoice(), offered);
    }

    void choicesRedrawTheCardOnlyWhenTheyChange()
    {
        Editor e;
        // Created after the editor, so signals from its construction are not counted.
        QSignalSpy changed(&e.state, &ShareEditorState::cardChanged);
        e.state.setFrame(ShareFrame::all()[3]);
        e.state.setBackground(ShareBackground::all()[12]);
        e.state.setChart(ChartKind::bars);
        QCOMPARE(changed.size(), 3);
        // The same id is the same backdrop.
        ShareBackground renamed = ShareBackground::all()[12];
        // Backgrounds are compared by id alone, so this one is ignored entirely: no signal is
        // sent, and the help text below still says Citrus rather than the new name.
        renamed.name = u"Other"_s;
        e.state.setBackground(renamed);
        e.state.setChart(ChartKind::bars);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(e.state.frameHelp(), u"Frame: Post"_s);
        QCOMPARE(e.state.backgroundHelp(), u"Background: Citrus"_s);
        QCOMPARE(e.state.chartHelp(), u"Chart: Bars"_s);
        QCOMPARE(e.state.card().size, QSizeF(600, 337.5));
    }

    void copyPutsTheCardOnTheClipboard()
    {
        Editor e;
        e.state.setFrame(ShareFrame::all()[3]);
        e.state.copyCardToClipboard();
        QCOMPARE(e.clipboard.images.size(), 1);
        // The card is 600 × 337.5 points and is rendered at twice that, so the clipboard gets
        // exactly the frame's pixels.
        QCOMPARE(e.clipboard.images.front().size(), QSize(1200, 675));
        QCOMPARE(e.state.statusKind(), ShareEditorState::StatusKind::none);
        QVERIFY(e.dialogs.asked.isEmpty());
    }

    void saveWritesThePngWhereAsked()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"Exports"_s));
        Editor e;
        e.dialogs.answer = dir.filePath(u"Exports/card.png"_s);
        QSignalSpy status(&e.state, &ShareEditorState::statusChanged);
        e.state.saveCardAsPNG(nullptr);
        QCOMPARE(e.dialogs.asked.size(), 1);
        const SaveFileOptions& asked = e.dialogs.asked.front();
        QCOMPARE(asked.suggestedName, u"stripe-monthly-revenue.png"_s);
        QCOMPARE(asked.suffix, u"png"_s);
        // The explicit format makes the reader expect PNG data whatever the suffix says. If that
        // fails the image is null, and its size cannot match.
        QImage written(dir.filePath(u"Exports/card.png"_s), "PNG");
        QCOMPARE(written.size(), QSize(1080, 1080));
        // An exact listing shows that no temporary file stays next to the picture after a good
        // save.
        QCOMPARE(entriesOf(dir.filePath(u"Exports"_s)), QStringList { u"card.png"_s });
        QCOMPARE(e.state.savedTo(), std::optional(dir.filePath(u"Exports/card.png"_s)));
        // The status line names only the folder, while savedTo() keeps the full path.
        QCOMPARE(e.state.statusText(), u"Saved to Exports"_s);
        QCOMPARE(status.size(), 1);

        // Other choices leave the line alone; a copy clears it.
        e.state.setChart(ChartKind::none);
        QCOMPARE(e.state.statusText(), u"Saved to Exports"_s);
        e.state.copyCardToClipboard();
        QCOMPARE(e.state.statusKind(), ShareEditorState::StatusKind::none);
        QCOMPARE(e.state.savedTo(), std::nullopt);
    }

    void cancelledDialogChangesNothing()
    {
        QTemporaryDir dir;
        Editor e;
        e.dialogs.answer = dir.filePath(u"first.png"_s);
        e.state.saveCardAsPNG(nullptr);
        QVERIFY(e.state.savedTo());
        // Set up after the first save, so its own change of status is not counted.
        QSignalSpy status(&e.state, &ShareEditorState::statusChanged);
        // A dialog may report cancelling as no answer or as an empty path. Both must leave the
        // status and the earlier path alone and write no file.
        for (const std::optional<QString>& cancel : { std::optional<QString>(), std::optional(QString()) }) {
            e.dialogs.answer = cancel;
            e.state.saveCardAsPNG(nullptr);
        }
        QCOMPARE(e.dialogs.asked.size(), 3);
        QCOMPARE(status.size(), 0);
        QCOMPARE(e.state.savedTo(), std::optional(dir.filePath(u"first.png"_s)));
        QCOMPARE(e.state.failure(), std::nullopt);
        QCOMPARE(entriesOf(dir.path()), QStringList { u"first.png"_s });
    }

    // A failed write says why, keeps the earlier "Saved to" under the failure, and leaves nothing
    // behind in the folder.
    void failedWriteSaysSo()
    {
        ReadOnlyFolder readOnly;
        if (!readOnly.ready())
            QSKIP("cannot make a read-only folder here");
        QTemporaryDir elsewhere;
        Editor e;
        e.dialogs.answer = elsewhere.filePath(u"earlier.png"_s);
        e.state.saveCardAsPNG(nullptr);
        // Kept for comparison: without an earlier success, an empty savedTo() after the failure
        // would prove nothing.
        const auto earlier = e.state.savedTo();
        QVERIFY(earlier);

        e.dialogs.answer = readOnly.path + u"/card.png"_s;
        e.state.saveCardAsPNG(nullptr);
        // The failure takes precedence over the earlier path, which is still stored.
        QCOMPARE(e.state.statusKind(), ShareEditorState::StatusKind::failure);
        QVERIFY2(e.state.statusText().startsWith(u"Could not write the file: "_s), qPrintable(e.state.statusText()));
        // Something has to follow the fixed prefix, so that the user gets a reason.
        QVERIFY(e.state.statusText().size() > u"Could not write the file: "_s.size());
        QCOMPARE(e.state.savedTo(), earlier);
        QCOMPARE(entriesOf(readOnly.path), QStringList());

        // The next good save clears the failure.
        e.dialogs.answer = elsewhere.filePath(u"again.png"_s);
        e.state.saveCardAsPNG(nullptr);
        QCOMPARE(e.state.failure(), std::nullopt);
        QCOMPARE(e.state.statusText(), u"Saved to "_s + QFileInfo(elsewhere.path()).fileName());
    }

    // A disk that fills up mid-write leaves neither the picture nor a temporary file.
    void fullDiskLeavesNoPartialFile()
    {
        if (::geteuid() != 0)
            QSKIP("needs a small file system of its own, which only root may mount here");
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        // Mounts 16 KiB over the temporary folder, which is too little for the picture of a 1080 ×
        // 1080 card. Writing can therefore begin but not finish.
        QVERIFY(::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=16k") == 0);
        // A failing check returns early, so the unmount hangs on the scope. Declared after dir,
        // the guard runs before dir removes its folder.
        const auto unmount = qScopeGuard([&folder] { ::umount2(folder.constData(), MNT_DETACH); });
        Editor e;
        e.dialogs.answer = dir.filePath(u"card.png"_s);
        e.state.saveCardAsPNG(nullptr);
        QCOMPARE(e.state.statusKind(), ShareEditorState::StatusKind::failure);
        QCOMPARE(entriesOf(dir.path()), QStringList());
    }

    // 64 points of the area's width and 150 of its height are kept free. For 1000 × 600 and the
    // square, 936 / 540 and 450 / 540 are left and the smaller wins. Results never exceed 1.
    void previewScale_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<double>("scale");
        QTest::newRow("large window: never past the card's size") << QSizeF(2000, 1600) << u"square"_s << 1.0;
        QTest::newRow("height limits") << QSizeF(1000, 600) << u"square"_s << 450.0 / 540;
        QTest::newRow("width limits") << QSizeF(600, 1000) << u"landscape"_s << 536.0 / 960;
        // Subtracting the margins leaves −44 × −50, which is raised to 1 × 1. The smaller of 1 /
        // 600 and 1 / 337.5 is the result, so the scale stays above zero.
        QTest::newRow("nothing left") << QSizeF(20, 100) << u"post"_s << 1.0 / 600;
    }
    void previewScale()
    {
        QFETCH(QSizeF, area);
        QFETCH(QString, frame);
        QFETCH(double, scale);
        QVERIFY(qFuzzyCompare(ShareEditorState::previewScale(area, test::frameWithId(frame)), scale));
    }
};

QTEST_MAIN(TestShareEditorState)
#include "tst_share_editor_state.moc"
