// How the settings window looks: the colour scheme it takes from the desktop, and every pane drawn
// light and dark at scale 1 and 2 (written as images for a person to look at) with the checks a
// designer makes on them: nothing cut off, rows aligned, readable headers, no patch of the other
// scheme.
#include "coordinator/environment_fixture.h"
#include "notch/panel/busy_indicator.h"
#include "settings/apps/apps_pane.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"
#include "settings/connections/connection_row.h"
#include "settings/connections/connections_pane.h"
#include "settings/general_pane.h"
#include "settings/notifications/notifications_pane.h"
#include "settings/settings_sidebar.h"
#include "settings/settings_window.h"
#include "support/coordinator_test_access.h"
#include "support/image_probe.h"
#include "support/popup_probe.h"
#include "support/squeeze_probe.h"
#include "tiles/theme.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

QImage drawn(QWidget& widget, qreal scale)
{
    QImage image((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// The share of the image's pixels whose lightness lies beyond `limit` (above it, or below it when
// `above` is false).
double shareBeyond(const QImage& image, int limit, bool above)
{
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int lightness = QColor(line[x]).lightness();
            if (above ? lightness > limit : lightness < limit)
                ++count;
        }
    }
    return double(count) / double(image.width() * image.height());
}

QString slug(SettingsPane pane) { return paneTitle(pane).toLower().remove(u' '); }

// Whether a parent (short of a scroll area's viewport) cuts off part of the widget.
bool clippedByParent(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* w = widget; w != root && w->parentWidget(); w = w->parentWidget()) {
        if (w->parentWidget()->objectName() == u"qt_scrollarea_viewport")
            return false;
        if (!w->parentWidget()->rect().contains(w->geometry()))
            return true;
    }
    return false;
}

// Labels narrower than their text, wrapped ones shorter than their lines, or labels their parents
// cut: cut off.
QStringList cutOffLabels(const QWidget* root)
{
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        if (clippedByParent(label, root)) {
            out.append(label->text());
        } else if (label->wordWrap() || label->text().contains(u'\n')) {
            if (label->height() < label->heightForWidth(label->width()))
                out.append(label->text());
        } else if (label->contentsRect().width() < label->fontMetrics().horizontalAdvance(label->text())) {
            out.append(label->text());
        }
    }
    return out;
}

// Rows of a card whose trailing edge is not the card's inner edge: misaligned.
QStringList misalignedRows(const QWidget* root)
{
    QStringList out;
    for (const FormCard* card : root->findChildren<FormCard*>()) {
        if (!card->isVisibleTo(root) || !card->layout())
            continue;
        const int edge = card->width() - card->layout()->contentsMargins().right();
        QList<QLayoutItem*> items;
        if (const auto* form = qobject_cast<const QFormLayout*>(card->layout())) {
            for (int row = 0; row < form->rowCount(); ++row) {
                for (const auto role : { QFormLayout::FieldRole, QFormLayout::SpanningRole }) {
                    if (QLayoutItem* item = form->itemAt(row, role))
                        items.append(item);
                }
            }
        } else {
            for (int i = 0; i < card->layout()->count(); ++i)
                items.append(card->layout()->itemAt(i));
        }
        for (QLayoutItem* item : items) {
            if (item->isEmpty() || item->spacerItem())
                continue;
            if (item->geometry().right() + 1 != edge)
                out.append(u"%1 row ends at %2, not %3"_s.arg(card->parentWidget()->objectName())
                               .arg(item->geometry().right() + 1)
                               .arg(edge));
        }
    }
    return out;
}

// Labels whose text colour reads under 3:1 on what lies behind them (a card's base, else the
// window): a light grey in a dark window, say. The warning orange is the one colour both schemes
// share, and is left out.
QStringList faintLabels(const QWidget* root, const QPalette& window)
{
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || !label->isEnabled())
            continue;
        bool onCard = false;
        for (const QWidget* w = label; w && w != root && !onCard; w = w->parentWidget())
            onCard = qobject_cast<const FormCard*>(w) != nullptr;
        const QColor behind = window.color(onCard ? QPalette::Base : QPalette::Window);
        const QColor text = label->palette().color(label->foregroundRole());
        if (text != PaneStyle::orange() && contrastRatio(text, behind) < 3.0)
            out.append(u"%1 (%2 on %3)"_s.arg(label->text(), text.name(), behind.name()));
    }
    return out;
}

// A push button as drawn: its kind, and the colours and size a user sees.
struct DrawnButton {
    QString text;
    enum class Kind { bordered, prominent, link } kind;
    QRgb face; // left of the label, half way down
    bool evenFace; // the same colour a third and two thirds of the way down
    bool roundCorner; // the corner pixel is what lies beside the button
    bool clear; // what lies beside the button shows through
    int linkDistance; // how near the title comes to the window's link colour, summed over r, g, b
    int height;
};

// Whether the widget or a parent (short of `root`) is shorter than it asks to be: rows squeezed
// together overlap what they hold.
bool squeezed(const QWidget* widget, const QWidget* root)
{
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        if (w->height() < w->minimumSizeHint().height())
            return true;
    }
    return false;
}

QList<DrawnButton> drawnButtons(const QImage& image, const QWidget& window, const QWidget* pane)
{
    QList<DrawnButton> out;
    for (const QPushButton* button : pane->findChildren<QPushButton*>()) {
        // Only those drawn whole: not scrolled partly out of sight, nor squeezed.
        if (!button->isVisibleTo(pane) || !button->isEnabled() || button->visibleRegion() != QRegion(button->rect())
            || squeezed(button, pane))
            continue;
        const QRectF r(button->mapTo(&window, QPoint(0, 0)), button->size());
        const auto at = [&](double x, double y) { return test::pixelAt(image, r.topLeft() + QPointF(x, y)); };
        const QRgb beside = test::pixelAt(image, r.topLeft() + QPointF(-1.5, 0.5));
        DrawnButton drawn;
        drawn.text = button->text();
        drawn.kind = button->isFlat() ? DrawnButton::Kind::link
            : button->isDefault()     ? DrawnButton::Kind::prominent
                                      : DrawnButton::Kind::bordered;
        drawn.face = at(3.5, r.height() / 2);
        drawn.evenFace = at(3.5, r.height() / 3) == at(3.5, r.height() * 2 / 3);
        drawn.roundCorner = at(0.25, 0.25) == beside;
        drawn.clear = at(r.width() / 2, 1.5) == beside; // above the title
        const QColor link = window.palette().color(QPalette::Link);
        drawn.linkDistance = 3 * 255;
        const qreal dpr = image.devicePixelRatio();
        for (int y = int(r.top() * dpr); y < int(r.bottom() * dpr); ++y) {
            for (int x = int(r.left() * dpr); x < int(r.right() * dpr); ++x) {
                const QColor c = image.pixelColor(x, y);
                drawn.linkDistance = std::min(drawn.linkDistance,
                    std::abs(c.red() - link.red()) + std::abs(c.green() - link.green())
                        + std::abs(c.blue() - link.blue()));
            }
        }
        drawn.height = button->height();
        out.append(drawn);
    }
    return out;
}

} // namespace

class TestSettingsLook : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    void theSchemeIsTheDesktopsThenThePlatformPalettes_data()
    {
        QTest::addColumn<std::optional<ColourScheme>>("preferred");
        QTest::addColumn<bool>("darkPlatform");
        QTest::addColumn<ColourScheme>("scheme");
        QTest::newRow("desktop dark over a light platform")
            << std::optional(ColourScheme::dark) << false << ColourScheme::dark;
        QTest::newRow("desktop light over a dark platform")
            << std::optional(ColourScheme::light) << true << ColourScheme::light;
        QTest::newRow("no preference, dark platform") << std::optional<ColourScheme>() << true << ColourScheme::dark;
        QTest::newRow("no preference, light platform") << std::optional<ColourScheme>() << false << ColourScheme::light;
    }

    void theSchemeIsTheDesktopsThenThePlatformPalettes()
    {
        QFETCH(std::optional<ColourScheme>, preferred);
        QFETCH(bool, darkPlatform);
        QFETCH(ColourScheme, scheme);
        FixedColourScheme source(preferred);
        const QPalette platform = FormStyle::palette(darkPlatform ? ColourScheme::dark : ColourScheme::light);
        QCOMPARE(resolveColourScheme(source, platform), scheme);
    }

    void thePortalsValuesNameTheScheme_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<std::optional<ColourScheme>>("scheme");
        QTest::newRow("no preference") << 0u << std::optional<ColourScheme>();
        QTest::newRow("prefer dark") << 1u << std::optional(ColourScheme::dark);
        QTest::newRow("prefer light") << 2u << std::optional(ColourScheme::light);
        QTest::newRow("unknown") << 7u << std::optional<ColourScheme>();
    }

    void thePortalsValuesNameTheScheme()
    {
        QFETCH(uint, value);
        QFETCH(std::optional<ColourScheme>, scheme);
        QCOMPARE(PortalColourScheme::fromPortalValue(value), scheme);
    }

    void theWindowFollowsTheDesktopWhenShownAgain()
    {
        makeEnvironment();
        FixedColourScheme desktop(ColourScheme::light);
        SettingsWindow window(*m_env);
        window.setColourSchemeSource(desktop);
        QCOMPARE(window.colourScheme(), ColourScheme::light);
        window.show();
        window.hide();
        desktop.set(ColourScheme::dark);
        window.show();
        QCOMPARE(window.colourScheme(), ColourScheme::dark);
        QVERIFY(window.palette().color(QPalette::Window).lightness() < 60);
        // The pane shown was built again in the new colours.
        QVERIFY(window.detail()->palette().color(QPalette::Base).lightness() < 60);
    }

    void theStepperShowsItsValueBesideItsButtons()
    {
        makeEnvironment();
        FixedColourScheme desktop(ColourScheme::light);
        m_env->preferences().showPane(SettingsPane::general);
        SettingsWindow window(*m_env);
        window.setColourSchemeSource(desktop);
        window.show();
        QCoreApplication::processEvents();
        auto* pane = qobject_cast<GeneralPane*>(window.detail());
        QVERIFY(pane);
        QCOMPARE(pane->showMenuBarIcon()->text(), u"Show a tray icon"_s);
        for (const GeneralPane::Stepper& stepper : { pane->openAfter(), pane->closeAfter() }) {
            const QWidget* row = stepper.value->parentWidget();
            const int valueEnd = stepper.value->mapTo(row, QPoint(stepper.value->width(), 0)).x();
            const int buttonsStart = stepper.down->mapTo(row, QPoint(0, 0)).x();
            QVERIFY2(buttonsStart - valueEnd <= FormStyle::gapMedium,
                qPrintable(u"%1 px between value and buttons"_s.arg(buttonsStart - valueEnd)));
            // The text itself ends at the label's trailing edge.
            QVERIFY(stepper.value->alignment() & Qt::AlignRight);
        }
    }

    void everyPaneLooksFinished_data()
    {
        QTest::addColumn<ColourScheme>("scheme");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("light @1x") << ColourScheme::light << qreal(1);
        QTest::newRow("dark @1x") << ColourScheme::dark << qreal(1);
        QTest::newRow("light @2x") << ColourScheme::light << qreal(2);
        QTest::newRow("dark @2x") << ColourScheme::dark << qreal(2);
    }

    // The window's drop-downs, context menus, menus and scroll bars open in its scheme, not in the
    // application's.
    void popupsOpenInTheWindowsScheme_data() { everyPaneLooksFinished_data(); }

    void popupsOpenInTheWindowsScheme()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        makeEnvironment();
        signIn();
        FixedColourScheme desktop(scheme);
        SettingsWindow window(*m_env);
        window.setColourSchemeSource(desktop);
        window.show();
        const bool dark = scheme == ColourScheme::dark;
        const PopupColours colours = PopupColours::fromPalette(window.palette());
        // The popups' fill is the window's cards: dark in the dark scheme, white in the light one.
        QCOMPARE(colours.background.lightness() < 80, dark);
        const QString suffix = u"-%1@%2x"_s.arg(dark ? u"dark"_s : u"light"_s).arg(int(scale));

        QStringList faults;
        m_env->preferences().showPane(SettingsPane::notifications);
        auto* notifications = qobject_cast<NotificationsPane*>(window.detail());
        QVERIFY(notifications);
        QComboBox* sound = notifications->soundPicker();
        QWidget* list = test::openDropDown(sound);
        QTRY_VERIFY(list->isVisible());
        faults = test::lookOfOpenPopup(
            list, test::dropDownRows(sound), colours, scale, u"settings-popup-sound"_s + suffix);
        QVERIFY2(faults.isEmpty(), qPrintable(u"sound list: "_s + faults.join(u"; "_s)));
        test::closePopups();

        m_env->preferences().showPane(SettingsPane::apps);
        auto* apps = qobject_cast<AppsPane*>(window.detail());
        QVERIFY(apps);
        QTRY_VERIFY_WITH_TIMEOUT(!apps->shownLines().isEmpty(), 10000);
        QMenu* menu = test::openContextMenu(apps->searchField());
        QVERIFY(menu);
        faults = test::lookOfOpenPopup(
            menu, test::menuRows(menu), colours, scale, u"settings-popup-field-menu"_s + suffix);
        QVERIFY2(faults.isEmpty(), qPrintable(u"search field's menu: "_s + faults.join(u"; "_s)));
        test::closePopups();

        m_env->preferences().showPane(SettingsPane::connections);
        auto* connections = qobject_cast<ConnectionsPane*>(window.detail());
        QVERIFY(connections);
        QTRY_VERIFY(!connections->rows().isEmpty());
        QMenu* rowMenu = connections->rows().first()->menuButton()->menu();
        QVERIFY(rowMenu);
        rowMenu->popup(connections->rows().first()->menuButton()->mapToGlobal(QPoint(0, 20)));
        QTRY_VERIFY(rowMenu->isVisible());
        faults = test::lookOfOpenPopup(
            rowMenu, test::menuRows(rowMenu), colours, scale, u"settings-popup-row-menu"_s + suffix);
        QVERIFY2(faults.isEmpty(), qPrintable(u"connection's menu: "_s + faults.join(u"; "_s)));
        test::closePopups();

        // At its least size some pane scrolls: with the thin bar, in the window's colours.
        window.resize(SettingsWindow::minimumContentSize);
        QScrollBar* bar = nullptr;
        for (const SettingsPane pane : { SettingsPane::notifications, SettingsPane::customApps, SettingsPane::apps }) {
            m_env->preferences().showPane(pane);
            QTest::qWait(50);
            for (QScrollArea* area : window.detail()->findChildren<QScrollArea*>()) {
                if (area->verticalScrollBar()->isVisible())
                    bar = area->verticalScrollBar();
            }
            if (bar)
                break;
        }
        QVERIFY(bar);
        faults = test::scrollBarFaults(bar, 10);
        QVERIFY2(faults.isEmpty(), qPrintable(u"scroll bar: "_s + faults.join(u"; "_s)));
        const QImage image = drawn(window, scale);
        test::saveArtifact(image, u"settings-scroll-bar"_s + suffix);
        const QPoint at = bar->mapTo(&window, QPoint(bar->width() / 2, bar->height() - 3));
        // The track is the pane's own ground: no groove of another shade.
        QVERIFY(test::near(test::colourAt(image, at), test::colourAt(image, at - QPoint(bar->width(), 0)), 3));
    }

    void everyPaneLooksFinished()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        makeEnvironment();
        signIn();
        FixedColourScheme desktop(scheme);
        SettingsWindow window(*m_env);
        window.setColourSchemeSource(desktop);
        // No button under the pointer.
        QCursor::setPos(0, 0);
        window.show();

        const bool dark = scheme == ColourScheme::dark;
        const QColor background = window.palette().color(QPalette::Window);
        for (int row = 0; row < window.sidebar()->count(); ++row) {
            const QListWidgetItem* item = window.sidebar()->item(row);
            if (item->flags() & Qt::ItemIsSelectable)
                continue;
            // Group headers read at a glance: large enough and 4.5:1 against the window.
            QVERIFY(item->font().pixelSize() >= 12);
            QVERIFY2(contrastRatio(item->foreground().color(), background) >= 4.5, qPrintable(item->text()));
        }

        QList<DrawnButton> buttons;
        for (const SettingsSidebarGroup& group : settingsSidebarGroups()) {
            for (const SettingsPane pane : group.panes) {
                m_env->preferences().showPane(pane);
                QWidget* detail = window.detail();
                // Panes that load from the server are drawn once they have.
                if (auto* connections = qobject_cast<ConnectionsPane*>(detail))
                    QTRY_VERIFY(!connections->rows().isEmpty());
                if (auto* apps = qobject_cast<AppsPane*>(detail))
                    QTRY_VERIFY(!apps->shownLines().isEmpty());
                const QString name
                    = u"settings-%1-%2@%3x"_s.arg(slug(pane), dark ? u"dark"_s : u"light"_s).arg(int(scale));
                // A long pane's rows are laid out over a few turns of the event loop, longer on a
                // slow build: text cut for good stays cut past the wait.
                QTRY_VERIFY2_WITH_TIMEOUT(cutOffLabels(detail).isEmpty(),
                    qPrintable(name + u": cut off: "_s + cutOffLabels(detail).join(u", "_s)), 10000);
                QTest::qWait(50);
                const QImage image = drawn(window, scale);
                test::saveArtifact(image, name);
                // As drawn: no row squeezed under its content or over its neighbour.
                const QStringList squeezed = test::squeezedWidgets(detail);
                QVERIFY2(squeezed.isEmpty(), qPrintable(name + u": squeezed: "_s + squeezed.join(u"; "_s)));
                const QStringList faint = faintLabels(detail, window.palette());
                QVERIFY2(faint.isEmpty(), qPrintable(name + u": faint: "_s + faint.join(u"; "_s)));
                const QStringList misaligned = misalignedRows(detail);
                QVERIFY2(misaligned.isEmpty(), qPrintable(name + u": "_s + misaligned.join(u"; "_s)));
                // Text and symbols cover a few per cent; a patch of the other scheme covers more.
                const double foreign = dark ? shareBeyond(image, 200, true) : shareBeyond(image, 70, false);
                QVERIFY2(foreign < 0.04, qPrintable(name + u": "_s + QString::number(foreign)));
                buttons += drawnButtons(image, window, detail);
            }
        }

        checkButtonsShareOneLook(buttons, window.palette());
    }

    // Waiting for the browser, the Account pane turns the panel's spinner beside its text, never a
    // progress bar (drawn as a solid square).
    void theAccountPaneWaitsWithTheSpinner_data() { everyPaneLooksFinished_data(); }

    void theAccountPaneWaitsWithTheSpinner()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        makeEnvironment();
        CoordinatorTestAccess::setSignIn(*m_env,
            AppEnvironment::SignInState::waiting(QUrl(u"https://app.brightledger.example/desktop/auth"
                                                      "?challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                                                      "&state=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s)));
        m_env->preferences().showPane(SettingsPane::account);
        FixedColourScheme desktop(scheme);
        SettingsWindow window(*m_env);
        window.setColourSchemeSource(desktop);
        QCursor::setPos(0, 0);
        window.show();
        QTest::qWait(50);
        QVERIFY(window.findChildren<QProgressBar*>().isEmpty());
        const QList<BusyIndicator*> spinners = window.detail()->findChildren<BusyIndicator*>();
        QCOMPARE(spinners.size(), 1);
        QVERIFY(spinners.first()->isVisible());
        QVERIFY(spinners.first()->isTurning());

        const QImage image = drawn(window, scale);
        test::saveArtifact(image,
            u"settings-account-waiting-%1@%2x"_s.arg(scheme == ColourScheme::dark ? u"dark"_s : u"light"_s)
                .arg(int(scale)));
        // Ticks on the card, not a filled square: the box's corners, its middle and the gaps between
        // the ticks are the card behind it.
        const QRect box(spinners.first()->mapTo(&window, QPoint(0, 0)), spinners.first()->size());
        const QColor card = window.palette().color(QPalette::Base);
        int behind = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x)
                behind += QColor(test::pixelAt(image, QPointF(x + 0.5, y + 0.5))) == card ? 1 : 0;
        }
        QVERIFY2(behind * 4 > box.width() * box.height() && behind < box.width() * box.height(),
            qPrintable(QString::number(behind)));
        checkButtonsShareOneLook(drawnButtons(image, window, window.detail()), window.palette());
    }

private:
    // The window's push buttons share one look: a flat rounded face, one for the bordered ones and
    // the accent for the prominent ones, no face for the links, and one height.
    static void checkButtonsShareOneLook(const QList<DrawnButton>& buttons, const QPalette& palette)
    {
        const auto named = [](const DrawnButton& b) { return b.text.isEmpty() ? u"(no title)"_s : b.text; };
        const QColor accent = palette.color(QPalette::Highlight);
        QSet<QRgb> bordered;
        QSet<int> heights;
        for (const DrawnButton& button : buttons) {
            if (button.kind == DrawnButton::Kind::link) {
                QVERIFY2(button.clear, qPrintable(named(button) + u" has a face"_s));
                // Its title is in the window's link colour, whatever the palette it was made with.
                QVERIFY2(button.linkDistance <= 30,
                    qPrintable(named(button) + u": "_s + QString::number(button.linkDistance)));
                continue;
            }
            QVERIFY2(button.evenFace, qPrintable(named(button) + u": the face is not one colour"_s));
            QVERIFY2(button.roundCorner, qPrintable(named(button) + u": a square corner"_s));
            heights.insert(button.height);
            if (button.kind == DrawnButton::Kind::prominent)
                QVERIFY2(
                    QColor(button.face) == accent, qPrintable(named(button) + u": "_s + QColor(button.face).name()));
            else
                bordered.insert(button.face);
        }
        QVERIFY(!bordered.isEmpty());
        QCOMPARE(bordered.size(), 1);
        QVERIFY(!bordered.contains(accent.rgb()));
        QCOMPARE(heights.size(), 1);
    }
};

QTEST_MAIN(TestSettingsLook)
#include "tst_settings_look.moc"
