/*
 * Checks the size and state functions behind the notch panel against tables of literal numbers,
 * without creating a QWidget. Small helpers build geometry, widgets and inputs as plain values,
 * and the tests pass these straight to the functions. Header and body heights are checked on their
 * own, and then as the clamped sum that makes up the expanded panel. Where a test has a _data
 * slot, that slot fills the table and the slot of the same name runs once per row.
 */
#include "notch/panel/notch_content_sizes.h"
#include "notch/panel/panel_controls.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

using Kind = NotchContent::BodyKind::Kind;

// A screen without a notch still carries the rectangle the resolver makes up in its place.
NotchGeometry geometry(bool hasNotch, QSizeF notch = { 185, 32 })
{
    NotchGeometry g;
    g.hasNotch = hasNotch;
    // Centred on the 2000-wide screen, so a notch 185 wide starts at 907.5. The rectangle is
    // filled in without a notch too, which lets the header test show that its height is then
    // ignored.
    g.notchRect = QRectF(QPointF(1000 - notch.width() / 2, 0), notch);
    g.screenFrame = QRectF(0, 0, 2000, 1200);
    g.menuBarHeight = 24;
    return g;
}

NotchWidget widget(const QString& id)
{
    NotchWidget w;
    w.id = id;
    return w;
}

// Fields not set here keep their defaults. A test that needs another notch size or configure
// height overwrites them in the returned struct.
NotchContent::Inputs inputs(NotchPresentation presentation, NotchContent::BodyKind body, bool hasNotch = false)
{
    NotchContent::Inputs in;
    in.presentation = presentation;
    in.geometry = geometry(hasNotch);
    in.body = std::move(body);
    return in;
}

} // namespace

// Qt Test pairs a slot with its table by name alone, so the two must be renamed together.
class TestNotchContentSizes : public QObject {
    Q_OBJECT
private slots:
    void presentationSizes_data()
    {
        // QFETCH matches these names and types at run time, so rows must stream exactly these
        // types in this order: 3.0, not 3.
        QTest::addColumn<bool>("hasNotch");
        QTest::addColumn<NotchPresentation>("presentation");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("corner");
        QTest::addColumn<double>("shoulder");
        QTest::addColumn<double>("opacity");
        using P = NotchPresentation;
        QTest::newRow("pill") << false << P::collapsed << QSizeF(120, 6) << 3.0 << 0.0 << 0.95;
        QTest::newRow("pill hinting") << false << P::hinting << QSizeF(120, 6) << 3.0 << 0.0 << 0.95;
        // The open banner of 334 by 54 gains 72 in width, and the height is 102 more than the
        // closed form: 6 + 102 = 108 here, 32 + 102 = 134 with a notch.
        QTest::newRow("banner without notch") << false << P::banner << QSizeF(406, 108) << 3.0 << 0.0 << 0.95;
        // 665 is the notch width of 185 plus 480, and 272 is a 44 header over the 228 of two grid
        // rows. The made-up rectangle counts here, so the grid is equally large with and without a
        // notch.
        QTest::newRow("grid without notch") << false << P::expanded << QSizeF(665, 272) << 26.0 << 28.0 << 1.0;
        QTest::newRow("notch") << true << P::collapsed << QSizeF(185, 32) << 8.0 << 0.0 << 0.0;
        QTest::newRow("notch hinting") << true << P::hinting << QSizeF(185, 32) << 8.0 << 0.0 << 0.0;
        QTest::newRow("banner with notch") << true << P::banner << QSizeF(406, 134) << 8.0 << 0.0 << 0.0;
        QTest::newRow("grid with notch") << true << P::expanded << QSizeF(665, 272) << 26.0 << 28.0 << 1.0;
    }
    void presentationSizes()
    {
        QFETCH(bool, hasNotch);
        QFETCH(NotchPresentation, presentation);
        QFETCH(QSizeF, size);
        QFETCH(double, corner);
        QFETCH(double, shoulder);
        QFETCH(double, opacity);
        const auto in = inputs(presentation, NotchContent::BodyKind::of(Kind::grid), hasNotch);
        QCOMPARE(NotchContent::presentationSize(in), size);
        QCOMPARE(NotchContent::cornerRadius(presentation, hasNotch), corner);
        QCOMPARE(NotchContent::shoulderWidth(presentation), shoulder);
        QCOMPARE(NotchContent::backdropOpacity(presentation, hasNotch), opacity);
        // The reported size carries both shoulders.
        QCOMPARE(NotchContent::panelSize(in), QSizeF(size.width() + 2 * shoulder, size.height()));
    }

    void headerHeight_data()
    {
        QTest::addColumn<bool>("hasNotch");
        QTest::addColumn<double>("notchHeight");
        QTest::addColumn<double>("height");
        // Without a notch the 38 is ignored and the header is 44. With one it is the notch height
        // plus 12 but at least 44: 38 gives 50, 32 gives exactly 44, and 30 would give 42 and is
        // raised.
        QTest::newRow("no notch") << false << 38.0 << 44.0;
        QTest::newRow("notch 38 high") << true << 38.0 << 50.0;
        QTest::newRow("notch 32 high") << true << 32.0 << 44.0;
        QTest::newRow("notch 30 high") << true << 30.0 << 44.0;
    }
    void headerHeight()
    {
        QFETCH(bool, hasNotch);
        QFETCH(double, notchHeight);
        QFETCH(double, height);
        QCOMPARE(NotchContent::headerHeight(geometry(hasNotch, { 185, notchHeight })), height);
    }

    void bodyHeights_data()
    {
        QTest::addColumn<NotchContent::BodyKind>("body");
        QTest::addColumn<double>("configureHeight");
        QTest::addColumn<double>("rows");
        QTest::addColumn<bool>("hasUpdate");
        QTest::addColumn<double>("height");
        const auto grid = NotchContent::BodyKind::of(Kind::grid);
        const auto configure = NotchContent::BodyKind::configure(widget(u"w"_s));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // A row adds 94 to a base of 40, and an update adds 20 more: four rows give 416 + 20 =
        // 436. Part rows are not rounded, so 2.5 rows give 275.
        QTest::newRow("grid 1 row") << grid << 0.0 << 1.0 << false << 134.0;
        QTest::newRow("grid 2 rows") << grid << 0.0 << 2.0 << false << 228.0;
        QTest::newRow("grid 4 rows with update") << grid << 0.0 << 4.0 << true << 436.0;
        QTest::newRow("grid 2.5 rows in a drag") << grid << 0.0 << 2.5 << false << 275.0;
        // The content height plus 16, held between 316 and 576: 450 gives 466, while 0 and 300
        // both end at the lower bound and 900 at the upper one.
        QTest::newRow("configure 0") << configure << 0.0 << 2.0 << false << 316.0;
        QTest::newRow("configure 300") << configure << 300.0 << 2.0 << false << 316.0;
        QTest::newRow("configure 450") << configure << 450.0 << 2.0 << false << 466.0;
        QTest::newRow("configure 900") << configure << 900.0 << 2.0 << false << 576.0;
        // Comparisons with NaN are false, so a clamp made of plain comparisons can let it through.
        // The lower bound is expected instead.
        QTest::newRow("configure not a number") << configure << nan << 2.0 << false << 316.0;
        QTest::newRow("signed out") << NotchContent::BodyKind::of(Kind::signedOut) << 0.0 << 2.0 << false << 226.0;
        QTest::newRow("browser") << NotchContent::BodyKind::of(Kind::browser) << 0.0 << 2.0 << false << 456.0;
        QTest::newRow("alerts") << NotchContent::BodyKind::of(Kind::alerts) << 0.0 << 2.0 << false << 456.0;
    }
    void bodyHeights()
    {
        QFETCH(NotchContent::BodyKind, body);
        QFETCH(double, configureHeight);
        QFETCH(double, rows);
        QFETCH(bool, hasUpdate);
        QFETCH(double, height);
        QCOMPARE(NotchContent::bodyHeight(body, configureHeight, rows, hasUpdate), height);
    }

    void expandedSizesStayInsideTheWindow_data()
    {
        QTest::addColumn<NotchContent::BodyKind>("body");
        QTest::addColumn<double>("notchWidth");
        QTest::addColumn<double>("configureHeight");
        QTest::addColumn<QSizeF>("size");
        const auto configure = NotchContent::BodyKind::configure(widget(u"w"_s));
        // The width is the notch plus 480, held between 560 and 844: 40 would give 520 and is
        // raised, 500 would give 980 and is lowered. The height is header plus body, here 44 + 466
        // = 510.
        QTest::newRow("narrow notch: 560 wide") << configure << 40.0 << 450.0 << QSizeF(560, 510);
        QTest::newRow("tall configurator: 680 high") << configure << 185.0 << 900.0 << QSizeF(665, 620);
        QTest::newRow("wide notch: 844 wide")
            << NotchContent::BodyKind::of(Kind::signedOut) << 500.0 << 0.0 << QSizeF(844, 270);
        // These two bodies take the greatest width instead of following the notch: 844 at a notch
        // of 185, and also at one of 40.
        QTest::newRow("browser") << NotchContent::BodyKind::of(Kind::browser) << 185.0 << 0.0 << QSizeF(844, 500);
        QTest::newRow("alerts") << NotchContent::BodyKind::of(Kind::alerts) << 40.0 << 0.0 << QSizeF(844, 500);
    }
    void expandedSizesStayInsideTheWindow()
    {
        QFETCH(NotchContent::BodyKind, body);
        QFETCH(double, notchWidth);
        QFETCH(double, configureHeight);
        QFETCH(QSizeF, size);
        auto in = inputs(NotchPresentation::expanded, body, true);
        in.geometry = geometry(true, { notchWidth, 32 });
        in.configureContentHeight = configureHeight;
        QCOMPARE(NotchContent::expandedPanelSize(in), size);
        // A header 132 high would push a 576 body past 680: the panel stops at 680.
        in.geometry = geometry(true, { notchWidth, 120 });
        in.configureContentHeight = 900;
        // Replaces the row's body, so this last check has the same content in each row and only
        // the notch width differs. Unclamped, the height would be 132 + 576 = 708.
        in.body = NotchContent::BodyKind::configure(widget(u"w"_s));
        QCOMPARE(NotchContent::expandedPanelSize(in).height(), 680.0);
    }

    void bodySelection_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("browsing");
        QTest::addColumn<bool>("alerts");
        QTest::addColumn<std::optional<QString>>("configuringID");
        QTest::addColumn<NotchContent::BodyKind>("body");
        // Declared as optionals because the streamed type must equal the column's type; a bare
        // QString would not match.
        const std::optional<QString> none;
        const std::optional<QString> known = u"b"_s;
        const std::optional<QString> unknown = u"zz"_s;
        // The first three rows also set everything of lower rank, the known id included, so they
        // prove the order and not just the mapping.
        QTest::newRow("signed out wins") << false << true << true << known
                                         << NotchContent::BodyKind::of(Kind::signedOut);
        QTest::newRow("browser before alerts")
            << true << true << true << known << NotchContent::BodyKind::of(Kind::browser);
        QTest::newRow("alerts before configure")
            << true << false << true << known << NotchContent::BodyKind::of(Kind::alerts);
        QTest::newRow("configure") << true << false << false << known
                                   << NotchContent::BodyKind::configure(widget(u"b"_s));
        // An id that the layout does not hold counts as no widget being configured.
        QTest::newRow("unknown id: grid")
            << true << false << false << unknown << NotchContent::BodyKind::of(Kind::grid);
        QTest::newRow("grid") << true << false << false << none << NotchContent::BodyKind::of(Kind::grid);
    }
    void bodySelection()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, browsing);
        QFETCH(bool, alerts);
        QFETCH(std::optional<QString>, configuringID);
        QFETCH(NotchContent::BodyKind, body);
        NotchLayout layout;
        layout.widgets = { widget(u"a"_s), widget(u"b"_s) };
        const auto configuring = NotchContent::configuringWidget(configuringID, layout);
        QCOMPARE(NotchContent::bodyKind(signedIn, browsing, alerts, configuring), body);
    }

    // Equality has to cover the whole widget. If only ids were compared, a widget resized while
    // its pane is open would pass for the same body.
    void configureBodiesDifferByTheirWidgetsFields()
    {
        NotchWidget a = widget(u"a"_s);
        NotchWidget resized = a;
        resized.size = WidgetSize::twoByTwo;
        QVERIFY(NotchContent::BodyKind::configure(a) == NotchContent::BodyKind::configure(a));
        QVERIFY(!(NotchContent::BodyKind::configure(a) == NotchContent::BodyKind::configure(resized)));
    }

    void unreadDot()
    {
        using P = NotchPresentation;
        // The dot needs the collapsed form, a count above 0 and a true last argument. Each line
        // after this one breaks a single one of these conditions.
        QVERIFY(NotchContent::showsUnreadDot(P::collapsed, 1, true));
        QVERIFY(!NotchContent::showsUnreadDot(P::collapsed, 0, true));
        QVERIFY(!NotchContent::showsUnreadDot(P::collapsed, 3, false));
        QVERIFY(!NotchContent::showsUnreadDot(P::hinting, 3, true));
        QVERIFY(!NotchContent::showsUnreadDot(P::expanded, 3, true));
    }

    void bannerMetrics()
    {
        QCOMPARE(NotchBannerMetrics::size(true), QSizeF(334, 54));
        QCOMPARE(NotchBannerMetrics::size(false), QSizeF(32, 32));
        // The radius is half the height in both forms, 54 / 2 and 32 / 2, which makes the closed
        // banner a full circle.
        QCOMPARE(NotchBannerMetrics::cornerRadius(true), 27.0);
        QCOMPARE(NotchBannerMetrics::cornerRadius(false), 16.0);
        QCOMPARE(NotchBannerMetrics::horizontalPadding(true), 13.0);
        QCOMPARE(NotchBannerMetrics::horizontalPadding(false), 3.0);
    }

    void configurePreviewSizes_data()
    {
        QTest::addColumn<WidgetSize>("size");
        QTest::addColumn<QSizeF>("preview");
        // A cell is 64 and the gap 9, so two cells take 137 and three take 210. Columns stop
        // counting at three; the height is cut at 168, which three rows (210) and four rows (283)
        // both exceed.
        QTest::newRow("1x1") << WidgetSize::oneByOne << QSizeF(64, 64);
        QTest::newRow("2x1") << WidgetSize::twoByOne << QSizeF(137, 64);
        QTest::newRow("2x2") << WidgetSize::twoByTwo << QSizeF(137, 137);
        QTest::newRow("6x2: three columns at most") << WidgetSize::sixByTwo << QSizeF(210, 137);
        QTest::newRow("4x3: 168 high at most") << WidgetSize(4, 3) << QSizeF(210, 168);
        QTest::newRow("1x4") << WidgetSize(1, 4) << QSizeF(64, 168);
    }
    void configurePreviewSizes()
    {
        QFETCH(WidgetSize, size);
        QFETCH(QSizeF, preview);
        QCOMPARE(NotchContent::configurePreviewSize(size), preview);
    }

    void unreadBadge_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<UnreadBadge::Form>("form");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("outline");
        // BadgeForm is declared at the end of the class and still usable here, because member
        // function bodies are compiled with the class complete.
        QTest::newRow("0") << qint64(0) << BadgeForm::none << QString() << 0.0;
        QTest::newRow("negative") << qint64(-3) << BadgeForm::none << QString() << 0.0;
        // From 1 to 9 the badge is a dot without text, from 10 on it is a number, and above 99 the
        // text stays at 99.
        QTest::newRow("1") << qint64(1) << BadgeForm::dot << QString() << 1.0;
        QTest::newRow("9") << qint64(9) << BadgeForm::dot << QString() << 1.0;
        QTest::newRow("10") << qint64(10) << BadgeForm::number << u"10"_s << 0.0;
        QTest::newRow("99") << qint64(99) << BadgeForm::number << u"99"_s << 0.0;
        QTest::newRow("100") << qint64(100) << BadgeForm::number << u"99"_s << 0.0;
        QTest::newRow("250") << qint64(250) << BadgeForm::number << u"99"_s << 0.0;
    }
    void unreadBadge()
    {
        QFETCH(qint64, count);
        QFETCH(UnreadBadge::Form, form);
        QFETCH(QString, text);
        QFETCH(double, outline);
        const UnreadBadge badge = UnreadBadge::forCount(count);
        QCOMPARE(badge.form, form);
        QCOMPARE(badge.text, text);
        QCOMPARE(badge.outlineOpacity, outline);
        // With the anchor at x 24, the dot ends at 19 + 7 = 26. The number ends at the same 26, so
        // the badge keeps its right edge when it changes form.
        if (form == BadgeForm::dot)
            QCOMPARE(badge.rect(QPointF(24, 0)), QRectF(19, -1, 7, 7));
        if (form == BadgeForm::number) {
            QVERIFY(badge.rect(QPointF(24, 0)).width() >= 13);
            QCOMPARE(badge.rect(QPointF(24, 0)).height(), 11.0);
            // QRectF::right() is x plus width, whereas QRect::right() is one less, so 26 is the
            // true edge.
            QCOMPARE(badge.rect(QPointF(24, 0)).right(), 26.0);
        }
    }

private:
    using BadgeForm = UnreadBadge::Form;
};

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included after it, or the
// meta-object symbols are undefined at link time.
QTEST_MAIN(TestNotchContentSizes)
#include "tst_notch_content_sizes.moc"
