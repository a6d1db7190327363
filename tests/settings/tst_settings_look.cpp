// How the settings window looks: the colour scheme it takes from the desktop, and every pane drawn
// light and dark at scale 1 and 2 (written as images for a person to look at), with connections and
// a custom app and plugin loaded, and the checks a designer makes on them: nothing cut off, rows and
// headers aligned, readable text, tool buttons, drop-downs, steppers, dividers and scroll bars in the
// window's look, no patch of the other scheme.
#include "coordinator/custom_app_support.h"
#include "coordinator/environment_fixture.h"
#include "core/stores/app_paths.h"
#include "notch/panel/busy_indicator.h"
#include "panes/alerts/alert_type_list.h"
#include "panes/catalogue/widget_catalogue_model.h"
#include "platform/gui/surface_style.h"
#include "settings/account_pane.h"
#include "settings/apps/apps_pane.h"
#include "settings/common/form_style.h"
#include "settings/connections/connection_row.h"
#include "settings/connections/connections_pane.h"
#include "settings/customapps/custom_apps_pane.h"
#include "settings/general_pane.h"
#include "settings/notifications/notifications_pane.h"
#include "settings/settings_sidebar.h"
#include "settings/settings_window.h"
#include "settings_look_rules.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"
#include "support/image_probe.h"
#include "support/laid_out.h"
#include "support/squeeze_probe.h"
#include "support/surface_probe.h"
#include "tiles/theme.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <optional>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace bl::settings_look;

namespace {

QString slug(SettingsPane pane) { return paneTitle(pane).toLower().remove(u' '); }

} // namespace

class TestSettingsLook : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

private slots:
    void init() { setUpEnvironment(); }
    void cleanup()
    {
        m_window.reset();
        m_desktop.reset();
        tearDownEnvironment();
    }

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
        SettingsWindow& window = windowIn(ColourScheme::light);
        QCOMPARE(window.colourScheme(), ColourScheme::light);
        window.show();
        window.hide();
        m_desktop->set(ColourScheme::dark);
        window.show();
        QCOMPARE(window.colourScheme(), ColourScheme::dark);
        QVERIFY(window.palette().color(QPalette::Window).lightness() < 60);
        // The pane shown was built again in the new colours.
        QVERIFY(window.detail()->palette().color(QPalette::Base).lightness() < 60);
    }

    void theStepperShowsItsValueBesideItsButtons()
    {
        makeEnvironment();
        m_env->preferences().showPane(SettingsPane::general);
        SettingsWindow& window = windowIn(ColourScheme::light);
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

    void everyPaneLooksFinished_data() { addSchemeAndScaleRows(); }

    // The window's drop-downs, context menus, menus and scroll bars open in its scheme, not in the
    // application's.
    void popupsOpenInTheWindowsScheme_data() { everyPaneLooksFinished_data(); }

    void popupsOpenInTheWindowsScheme()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        makeEnvironment();
        signIn();
        SettingsWindow& window = windowIn(scheme);
        window.show();
        const bool dark = scheme == ColourScheme::dark;
        const SurfaceColours colours = SurfaceColours::fromPalette(window.palette());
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
            QVERIFY(test::laidOut(window));
            for (QScrollArea* area : window.detail()->findChildren<QScrollArea*>()) {
                if (area->verticalScrollBar()->isVisible())
                    bar = area->verticalScrollBar();
            }
            if (bar)
                break;
        }
        QVERIFY(bar);
        const QImage image = drawn(window, scale);
        test::saveArtifact(image, u"settings-scroll-bar"_s + suffix);
        faults = test::scrollBarsFaults(window.detail(), image, SurfaceStyle::scrollBarExtent);
        QVERIFY2(faults.isEmpty(), qPrintable(u"scroll bar: "_s + faults.join(u"; "_s)));
    }

    void everyPaneLooksFinished()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        // A custom app with a choice among its credentials, and a metric plugin, so that their rows
        // and the choice's drop-down are drawn too.
        QJsonObject acme = test::acmeApp();
        QJsonArray auth = acme[u"auth"_s].toArray();
        auth.append(QJsonObject { { u"key"_s, u"region"_s }, { u"label"_s, u"Region"_s }, { u"type"_s, u"select"_s },
            { u"required"_s, false },
            { u"options"_s, QJsonArray { QJsonObject { { u"value"_s, u"eu"_s }, { u"label"_s, u"Europe"_s } } } } });
        acme[u"auth"_s] = auth;
        test::writeAppFolder(AppPaths::connectorsDirectory(), u"acme"_s, acme);
        test::writeAppFolder(AppPaths::metricsDirectory(), u"stars"_s, test::pluginManifest(u"Stars"_s));
        makeEnvironment();
        signIn();
        // The server's times are of its own clock: "synced 5 min. ago", not months ahead.
        m_clock.setNow(m_server->backend().now());
        m_env->preferences().updateSettings([](AppSettings&) {}); // the registries read their folders, as at start
        SettingsWindow& window = windowIn(scheme);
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
                if (auto* connections = qobject_cast<ConnectionsPane*>(detail)) {
                    QTRY_VERIFY(!connections->rows().isEmpty());
                    // Built again once the alert settings and every connection's notification types
                    // have come: drawn before that, the rows would change under the checks.
                    const AlertCentre& alerts = m_env->alertCentre();
                    QTRY_VERIFY(
                        alerts.alertSettings() && std::ranges::all_of(connections->rows(), [&](ConnectionRow* row) {
                            return alerts.providerByIntegration().contains(row->connection().id);
                        }));
                }
                if (auto* apps = qobject_cast<AppsPane*>(detail))
                    QTRY_VERIFY(!apps->shownLines().isEmpty());
                if (auto* custom = qobject_cast<CustomAppsPane*>(detail)) {
                    QCOMPARE(custom->rows().size(), 1);
                    QVERIFY(custom->pluginRow(u"stars"_s));
                }
                const QString name
                    = u"settings-%1-%2@%3x"_s.arg(slug(pane), dark ? u"dark"_s : u"light"_s).arg(int(scale));
                // A long pane's rows are laid out over a few turns of the event loop, longer on a
                // slow build: text cut for good stays cut past the wait.
                QTRY_VERIFY2_WITH_TIMEOUT(cutOffLabels(detail).isEmpty(),
                    qPrintable(name + u": cut off: "_s + cutOffLabels(detail).join(u", "_s)), 10000);
                const QStringList unsettled = test::waitUntilLaidOut(window);
                QVERIFY2(unsettled.isEmpty(), qPrintable(name + u": not laid out: "_s + unsettled.join(u", "_s)));
                const QImage image = drawn(window, scale);
                test::saveArtifact(image, name);
                // As drawn: no row squeezed under its content or over its neighbour.
                const QStringList squeezed = test::squeezedWidgets(detail);
                QVERIFY2(squeezed.isEmpty(), qPrintable(name + u": squeezed: "_s + squeezed.join(u"; "_s)));
                const QStringList faint = faintText(detail, window.palette());
                QVERIFY2(faint.isEmpty(), qPrintable(name + u": faint: "_s + faint.join(u"; "_s)));
                const QStringList misaligned = misalignedRows(detail);
                QVERIFY2(misaligned.isEmpty(), qPrintable(name + u": "_s + misaligned.join(u"; "_s)));
                const QStringList outOfLine = headersOutOfLine(image, window, detail);
                QVERIFY2(outOfLine.isEmpty(), qPrintable(name + u": "_s + outOfLine.join(u"; "_s)));
                const QStringList bars = test::scrollBarsFaults(detail, image, SurfaceStyle::scrollBarExtent);
                QVERIFY2(bars.isEmpty(), qPrintable(name + u": "_s + bars.join(u"; "_s)));
                // Each kind of tool button once: drawn at rest, under the pointer and held.
                QSet<QString> seen;
                for (QToolButton* button : detail->findChildren<QToolButton*>()) {
                    QString kind = button->objectName().isEmpty() ? button->accessibleName() : button->objectName();
                    kind = kind.isEmpty() ? u"unnamed"_s : kind.replace(u' ', u'-');
                    if (!button->isVisible() || button->visibleRegion() != QRegion(button->rect())
                        || seen.contains(kind))
                        continue;
                    seen.insert(kind);
                    const QStringList faults = test::toolButtonFaults(button, scale, name + u"-tool-"_s + kind);
                    QVERIFY2(faults.isEmpty(), qPrintable(name + u": "_s + faults.join(u"; "_s)));
                }
                // Every drop-down and stepper: drawn at rest, under the pointer and open.
                QList<QWidget*> fields;
                for (QComboBox* combo : detail->findChildren<QComboBox*>())
                    fields.append(combo);
                for (QAbstractSpinBox* spin : detail->findChildren<QAbstractSpinBox*>())
                    fields.append(spin);
                int field = 0;
                for (QWidget* control : fields) {
                    if (!control->isVisible() || control->visibleRegion() != QRegion(control->rect()))
                        continue;
                    const QStringList faults
                        = test::fieldFaults(control, scale, name + u"-field-"_s + QString::number(field++));
                    QVERIFY2(faults.isEmpty(), qPrintable(name + u": "_s + faults.join(u"; "_s)));
                }
                const QStringList dividers = heavyDividers(image, window, detail);
                QVERIFY2(dividers.isEmpty(), qPrintable(name + u": "_s + dividers.join(u"; "_s)));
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
        SettingsWindow& window = windowIn(scheme);
        QCursor::setPos(0, 0);
        window.show();
        QVERIFY(test::laidOut(window));
        QVERIFY(window.findChildren<QProgressBar*>().isEmpty());
        const QList<BusyIndicator*> spinners = window.detail()->findChildren<BusyIndicator*>();
        QCOMPARE(spinners.size(), 1);
        QVERIFY(spinners.first()->isVisible());
        QVERIFY(spinners.first()->isTurning());

        const QImage image = drawn(window, scale);
        test::saveArtifact(image, lookName(u"settings-account-waiting"_s, scheme, scale));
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

    // The dialogs the window opens (Account ▸ Sign out…, a connection's Rename…) and its tooltips are
    // drawn in the window's scheme and look: its ground, its buttons, its fields, no toolkit symbol,
    // the title whole.
    void dialogsAndTooltipsOpenInTheWindowsLook_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<ColourScheme>("scheme");
        QTest::addColumn<qreal>("scale");
        for (const QString& opened : { u"sign-out"_s, u"rename"_s, u"tooltip"_s }) {
            for (const ColourScheme scheme : { ColourScheme::light, ColourScheme::dark }) {
                for (const qreal scale : { 1.0, 2.0 }) {
                    const QString row = lookName(opened, scheme, scale);
                    QTest::newRow(qPrintable(row)) << opened << scheme << scale;
                }
            }
        }
    }

    void dialogsAndTooltipsOpenInTheWindowsLook()
    {
        QFETCH(QString, opened);
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        makeEnvironment();
        signIn();
        SettingsWindow& window = windowIn(scheme);
        QCursor::setPos(0, 0);
        window.show();
        const QString name = lookName(u"settings-"_s + opened, scheme, scale);

        if (opened == u"sign-out"_s) {
            m_env->preferences().showPane(SettingsPane::account);
            auto* account = qobject_cast<AccountPane*>(window.detail());
            QVERIFY(account && account->signOutButton());
            account->signOutButton()->click();
            QMessageBox* box = account->confirmation();
            QVERIFY(box);
            QTRY_VERIFY(box->isVisible());
            checkDialog(box, window, scale, name);
            // A window manager's title bar shows the whole title: bold, beside its buttons.
            QFont bar = box->font();
            bar.setBold(true);
            const int title = QFontMetrics(bar).horizontalAdvance(box->windowTitle());
            QVERIFY2(
                box->width() >= title + 140, qPrintable(u"%1 px for a %2 px title"_s.arg(box->width()).arg(title)));
            box->close();
            return;
        }

        m_env->preferences().showPane(SettingsPane::connections);
        auto* connections = qobject_cast<ConnectionsPane*>(window.detail());
        QVERIFY(connections);
        QTRY_VERIFY(!connections->rows().isEmpty());
        if (opened == u"rename"_s) {
            QAction* rename = nullptr;
            for (QAction* action : connections->rows().first()->menuButton()->menu()->actions()) {
                if (action->text() == u"Rename…"_s)
                    rename = action;
            }
            QVERIFY(rename);
            rename->trigger();
            RenameSheet* sheet = connections->renameSheet();
            QVERIFY(sheet);
            QTRY_VERIFY(sheet->isVisible());
            checkDialog(sheet, window, scale, name);
            sheet->close();
            return;
        }

        // A tooltip over the pane, as a widget of the window shows it.
        QWidget* row = connections->rows().first();
        QToolTip::showText(row->mapToGlobal(QPoint(20, 10)), u"Which notifications this connection sends"_s, row);
        QTRY_VERIFY(test::shownToolTip());
        const QStringList faults
            = test::toolTipFaults(test::shownToolTip(), SurfaceColours::fromPalette(window.palette()), scale, name);
        QToolTip::hideText();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
    }

    // A connection's notification list, as the application shows it under the row: the surface's
    // check boxes, and its descriptions as readable as the rest of the window.
    void aNotificationListIsInTheWindowsLook_data() { everyPaneLooksFinished_data(); }

    void aNotificationListIsInTheWindowsLook()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        makeEnvironment();
        signIn();
        m_clock.setNow(m_server->backend().now());
        // The catalogue as the widget browser loads it: it names each app's notifications.
        WidgetCatalogueModel catalogue;
        test::run(catalogue.load(m_env.get()));
        SettingsWindow& window = windowIn(scheme, [](AppEnvironment& env, const QString& integrationId) {
            return new ConnectionNotifications(env, integrationId);
        });
        QCursor::setPos(0, 0);
        window.resize(window.width(), 900);
        window.show();
        m_env->preferences().showPane(SettingsPane::connections);
        auto* connections = qobject_cast<ConnectionsPane*>(window.detail());
        QVERIFY(connections);
        QTRY_VERIFY(!connections->rows().isEmpty());
        QString expanded;
        const QList<Integration>* shown = connections->model()->connections();
        QVERIFY(shown);
        for (const Integration& connection : *shown) {
            if (!m_env->alertCentre().alertDefinitionsForIntegration(connection.id).isEmpty()) {
                expanded = connection.id;
                break;
            }
        }
        QVERIFY(!expanded.isEmpty());
        if (!connections->showingNotifications().contains(expanded))
            connections->toggleNotifications(expanded);
        QTRY_VERIFY(!window.detail()->findChildren<QCheckBox*>().isEmpty());
        QVERIFY(test::laidOut(window));
        const QImage image = drawn(window, scale);
        const QString name = lookName(u"settings-notification-list"_s, scheme, scale);
        test::saveArtifact(image, name);
        const QStringList faint = faintText(window.detail(), window.palette());
        QVERIFY2(faint.isEmpty(), qPrintable(name + u": faint: "_s + faint.join(u"; "_s)));
        const QStringList boxes = checkBoxFaults(image, window, window.detail());
        QVERIFY2(boxes.isEmpty(), qPrintable(name + u": "_s + boxes.join(u"; "_s)));
    }

    // After a choice in its list, a drop-down the pointer has left is drawn at rest, not under the
    // pointer: its list took the pointer, so the drop-down may not have heard it leave.
    void aDropDownLetsGoOfTheHoverAfterAChoice()
    {
        makeEnvironment();
        m_env->preferences().showPane(SettingsPane::notifications);
        SettingsWindow& window = windowIn(ColourScheme::light);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* notifications = qobject_cast<NotificationsPane*>(window.detail());
        QVERIFY(notifications);
        QComboBox* sound = notifications->soundPicker();
        QCursor::setPos(sound->mapToGlobal(sound->rect().center()));
        QTRY_VERIFY(sound->underMouse());
        QWidget* list = test::openDropDown(sound);
        QTRY_VERIFY(list->isVisible());
        // A row away from the drop-down, clicked where it lies.
        int choice = -1;
        const QRect combo(sound->mapToGlobal(QPoint(0, 0)), sound->size());
        for (int row = 0; row < sound->count() && choice < 0; ++row) {
            const QRect at = sound->view()->visualRect(sound->model()->index(row, 0));
            if (at.isValid()
                && !combo.intersects(QRect(sound->view()->viewport()->mapToGlobal(at.topLeft()), at.size())))
                choice = row;
        }
        QVERIFY(choice >= 0);
        const QPoint at = sound->view()->visualRect(sound->model()->index(choice, 0)).center();
        QCursor::setPos(sound->view()->viewport()->mapToGlobal(at));
        QTRY_VERIFY(sound->view()->viewport()->underMouse());
        // The drop-down never heard the pointer leave it while the list held the pointer: under a
        // window manager it goes on believing the pointer is on it.
        sound->setAttribute(Qt::WA_UnderMouse, true);
        QTest::mouseClick(sound->view()->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!list->isVisible());
        QTRY_VERIFY(!sound->underMouse());
        QCOMPARE(sound->currentIndex(), choice);
        QVERIFY(!sound->underMouse());
        const QImage image = drawn(*sound, 1);
        const QColor atRest = SurfaceColours::fromPalette(window.palette()).field(true, true, false);
        QVERIFY(test::near(test::colourAt(image, QPointF(4.5, sound->height() / 2.0)), atRest, 1));
    }

private:
    // The settings window on a desktop of `scheme`; it and the desktop last until the test's cleanup.
    SettingsWindow& windowIn(
        ColourScheme scheme, SettingsWindow::ConnectionNotificationsFactory connectionNotifications = {})
    {
        m_desktop.emplace(scheme);
        m_window.emplace(*m_env, std::move(connectionNotifications));
        m_window->setColourSchemeSource(*m_desktop);
        return *m_window;
    }

    std::optional<FixedColourScheme> m_desktop;
    std::optional<SettingsWindow> m_window;

    // A dialog the window opened, drawn and saved as `name`: in the window's look and readable.
    static void checkDialog(QWidget* dialog, const SettingsWindow& window, qreal scale, const QString& name)
    {
        QVERIFY(test::laidOut(*dialog));
        const QImage image = drawn(*dialog, scale);
        test::saveArtifact(image, name);
        const QStringList faults = dialogFaults(image, dialog, window.palette());
        QVERIFY2(faults.isEmpty(), qPrintable(name + u": "_s + faults.join(u"; "_s)));
        const QStringList faint = faintText(dialog, window.palette());
        QVERIFY2(faint.isEmpty(), qPrintable(name + u": faint: "_s + faint.join(u"; "_s)));
        checkButtonsShareOneLook(drawnButtons(image, *dialog, dialog), window.palette());
    }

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
        // The window's own face, in a dialog as in a pane.
        QCOMPARE(QColor(*bordered.cbegin()), palette.color(QPalette::Button));
        QVERIFY(!bordered.contains(accent.rgb()));
        QCOMPARE(heights.size(), 1);
    }
};

QTEST_MAIN(TestSettingsLook)
#include "tst_settings_look.moc"
