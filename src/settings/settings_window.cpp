/*
 * Runs the settings window: a sidebar on the left and one live pane on the right. The preferences
 * own the selection: a click on a row only asks them for a pane, and their change signal leads
 * through followSelection to showDetail, which deletes the old pane and builds the new one from
 * its factory. Colours take a similar route, from the scheme source through followColourScheme to
 * the palette, the sidebar and the current pane. A pane with unfinished typing is marked stale
 * instead and rebuilt on the next show.
 */
#include "settings/settings_window.h"

#include "coordinator/environment/app_environment.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/surface_look.h"
#include "platform/symbols.h"
#include "settings/about_pane.h"
#include "settings/account_pane.h"
#include "settings/apps/apps_pane.h"
#include "settings/common/form_style.h"
#include "settings/connections/connections_pane.h"
#include "settings/customapps/custom_apps_pane.h"
#include "settings/general_pane.h"
#include "settings/notifications/notifications_pane.h"
#include "settings/settings_sidebar.h"
#include "settings/updates/updates_pane.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QScreen>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Holds a row's pane as an int. Headers never set it, so an invalid value under this role is
    // how the rest of the code tells a header from a row.
    constexpr int paneRole = Qt::UserRole + 1;

    void addHeader(QListWidget* list, const QString& title, bool first)
    {
        auto* item = new QListWidgetItem(title, list);
        // Without flags the header can't be selected or clicked, and it picks up the stylesheet's
        // disabled rule.
        item->setFlags(Qt::NoItemFlags);
        item->setData(Qt::FontRole, FormStyle::font(list->font(), 12, QFont::DemiBold));
        // A later group's header keeps some air above it.
        item->setSizeHint(QSize(0, first ? 26 : 38));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    }

    void addRow(QListWidget* list, SettingsPane pane)
    {
        // Passing the list to the constructor appends the item and gives the list ownership.
        auto* item = new QListWidgetItem(paneTitle(pane), list);
        item->setData(paneRole, int(pane));
        item->setSizeHint(QSize(0, 30));
    }

    // The rows' symbols and the headers' colour, from the window's palette.
    void paintSidebar(QListWidget* list, const QPalette& palette)
    {
        const QColor accent = palette.color(QPalette::Highlight);
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            // Headers only need their colour; they have no pane to take a symbol from.
            if (!item->data(paneRole).isValid()) {
                item->setForeground(palette.color(QPalette::PlaceholderText));
                continue;
            }
            const auto pane = SettingsPane(item->data(paneRole).toInt());
            // The same tint when selected: the selection is a light wash, not the accent.
            QIcon icon = Symbols::icon(paneSymbol(pane), accent, 16);
            // Without a pixmap for the Selected mode, Qt would derive a tinted one from the normal
            // icon.
            for (const QSize size : icon.availableSizes())
                icon.addPixmap(icon.pixmap(size), QIcon::Selected);
            item->setIcon(icon);
        }
        // Qt style sheets accept alpha from 0 to 255, which is what QColor::alpha returns: opaque
        // black becomes rgba(0, 0, 0, 255).
        const auto rgba = [](const QColor& c) {
            return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
        };
        list->setStyleSheet(
            u"QListWidget { background: transparent; border: none; padding: %1px %2px; outline: none; }"
            u"QListWidget::item { border-radius: 6px; padding-left: 8px; color: %3; }"
            u"QListWidget::item:disabled { color: %4; padding-left: 10px; background: transparent; }"
            u"QListWidget::item:hover:!selected:enabled { background: %5; }"
            u"QListWidget::item:selected { background: %6; color: %3; }"_s.arg(FormStyle::gap)
                .arg(FormStyle::gapMedium - 2)
                .arg(rgba(palette.color(QPalette::WindowText)), rgba(palette.color(QPalette::PlaceholderText)),
                    rgba(FormStyle::hairline(palette, 0.05)), rgba(FormStyle::hairline(palette, 0.10))));
    }

    // The user has typed into a field of `pane` and not yet left it behind.
    bool holdsTyping(const QWidget* pane)
    {
        // The search goes through all descendants, including the line edits inside spin boxes.
        // isModified is set by typing and cleared by setText, so a field the program filled
        // doesn't count unless it has the focus. Read-only fields never count.
        const auto fields = pane->findChildren<QLineEdit*>();
        return std::any_of(fields.begin(), fields.end(), [](const QLineEdit* field) {
            return !field->isReadOnly() && (field->isModified() || (field->hasFocus() && !field->text().isEmpty()));
        });
    }

} // namespace

SettingsWindow::SettingsWindow(
    AppEnvironment& env, ConnectionNotificationsFactory connectionNotifications, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_env(env)
    , m_ownDialogs(std::make_unique<DesktopFileDialogs>())
    , m_dialogs(m_ownDialogs.get())
    , m_ownScheme(std::make_unique<PortalColourScheme>())
    , m_ownClipboard(std::make_unique<SystemClipboard>())
    , m_clipboard(m_ownClipboard.get())
    , m_shown(env.preferences().settingsPane())
{
    setObjectName(identifier.toString());
    // Closing this window must not end the application, even when it is the last one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    // The available area leaves out panels and docks. Taking the window's own centre from the
    // area's centre gives the top-left corner to move to.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Panes are built inside the window, so they draw in its colours from the start.
    const auto host = [this] { return m_detailLayout->parentWidget(); };
    // The factories are only stored here. host reads m_detailLayout when a factory runs, which is
    // in showDetail, after the layout has been created further down.
    m_factories.insert(
        SettingsPane::general, [host](AppEnvironment& e) { return std::make_unique<GeneralPane>(e, host()); });
    // Captures this, so the clipboard is looked up each time the pane is built, not fixed now.
    m_factories.insert(SettingsPane::account,
        [this, host](AppEnvironment& e) { return std::make_unique<AccountPane>(e, *m_clipboard, host()); });
    m_factories.insert(SettingsPane::connections, [host, connectionNotifications](AppEnvironment& e) {
        return std::make_unique<ConnectionsPane>(e, connectionNotifications, host());
    });
    m_factories.insert(SettingsPane::apps, [host](AppEnvironment& e) { return std::make_unique<AppsPane>(e, host()); });
    m_factories.insert(SettingsPane::customApps,
        [this, host](AppEnvironment& e) { return std::make_unique<CustomAppsPane>(e, *m_dialogs, host()); });
    m_factories.insert(
        SettingsPane::updates, [host](AppEnvironment& e) { return std::make_unique<UpdatesPane>(e, host()); });
    m_factories.insert(
        SettingsPane::about, [host](AppEnvironment& e) { return std::make_unique<AboutPane>(e, host()); });
    m_factories.insert(SettingsPane::notifications,
        [host](AppEnvironment& e) { return std::make_unique<NotificationsPane>(e, host()); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebar = new QListWidget(this);
    m_sidebar->setObjectName(u"settingsSidebar"_s);
    m_sidebar->setMinimumWidth(200);
    m_sidebar->setMaximumWidth(260);
    m_sidebar->setFixedWidth(215);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(16, 16));
    m_sidebar->setSpacing(1);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The count is still 0 only for the very first header, which gets the smaller height. A group
    // without a title adds its rows with no header.
    for (const SettingsSidebarGroup& group : settingsSidebarGroups()) {
        if (group.title)
            addHeader(m_sidebar, *group.title, m_sidebar->count() == 0);
        for (SettingsPane pane : group.panes)
            addRow(m_sidebar, pane);
    }
    layout->addWidget(m_sidebar);
    // The sidebar shares the window's surface; a hairline parts it from the pane.
    auto* divider = new QWidget(this);
    divider->setObjectName(u"sidebarDivider"_s);
    divider->setFixedWidth(1);
    layout->addWidget(divider);

    auto* detailHost = new QWidget(this);
    m_detailLayout = new QVBoxLayout(detailHost);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detailHost, 1);

    // The handler does not switch the pane itself; it reports the choice and waits for
    // settingsPaneChanged. A cleared selection and headers are ignored.
    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && item->data(paneRole).isValid())
            m_env.preferences().showPane(SettingsPane(item->data(paneRole).toInt()));
    });
    // This also covers requests made elsewhere, such as the button in the notifications pane that
    // leads to Connections.
    connect(&m_env.preferences(), &Preferences::settingsPaneChanged, this, &SettingsWindow::followSelection);
    // The source has to be set before followColourScheme reads it, and the palette has to be in
    // place before the first pane is built, because panes draw their symbols in the colours they
    // find.
    watchColourScheme(*m_ownScheme);
    followColourScheme();
    followSelection();
    showDetail();
}

SettingsWindow::~SettingsWindow() = default;

// The source is not owned, so it has to outlive its use by this window. The colours are applied at
// once, without waiting for its first change signal.
void SettingsWindow::setColourSchemeSource(ColourSchemeSource& source)
{
    watchColourScheme(source);
    followColourScheme();
}

void SettingsWindow::watchColourScheme(ColourSchemeSource& source)
{
    // Drops the previous source's connection, so only the current one can drive the colours.
    if (m_schemeSource)
        disconnect(m_schemeSource, nullptr, this, nullptr);
    m_schemeSource = &source;
    connect(&source, &ColourSchemeSource::changed, this, &SettingsWindow::followColourScheme);
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    // Comes first, so that a stale pane is rebuilt below in the colours that apply now.
    followColourScheme();
    if (m_detailStale)
        showDetail();
    QWidget::showEvent(event);
}

void SettingsWindow::followColourScheme()
{
    const ColourScheme scheme = resolveColourScheme(*m_schemeSource, QGuiApplication::palette());
    // Nothing to do when the scheme is unchanged, but only once a palette has been set. On the
    // first call WA_SetPalette is still off, so the colours are applied even if the scheme equals
    // the member's starting value.
    if (scheme == m_scheme && testAttribute(Qt::WA_SetPalette))
        return;
    m_scheme = scheme;
    setPalette(FormStyle::palette(scheme));
    setAutoFillBackground(true);
    if (auto* divider = findChild<QWidget*>(u"sidebarDivider"_s)) {
        // A plain QWidget child paints no background of its own; with this it fills itself with
        // the Window colour, which is set to the hairline below.
        divider->setAutoFillBackground(true);
        QPalette line = divider->palette();
        line.setColor(QPalette::Window, FormStyle::hairline(palette(), 0.10));
        divider->setPalette(line);
    }
    paintSidebar(m_sidebar, palette());
    // Menus and lists open as windows of their own, in the application's colours unless told.
    SurfaceLook::follow(this, SurfaceColours::fromPalette(palette()));
    // Panes draw their symbols once, in the colours they were built with. A pane the user is typing
    // in keeps its text: it takes the new palette now and is built again when next shown.
    if (m_detail && isVisible() && holdsTyping(m_detail))
        m_detailStale = true;
    else if (auto* connections = qobject_cast<ConnectionsPane*>(m_detail.data()))
        connections->restyle(); // its list stays loaded, its open lists open, its scroll where it was
    else if (m_detail)
        showDetail();
}

// If the pane is on screen it is rebuilt right away; otherwise the new factory waits for the next
// showDetail.
void SettingsWindow::setPaneFactory(SettingsPane pane, PaneFactory factory)
{
    m_factories[pane] = std::move(factory);
    if (pane == m_shown)
        showDetail();
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    // Emitted before the base class handles the event, so listeners run while the window is still
    // open.
    emit aboutToClose();
    QWidget::closeEvent(event);
}

void SettingsWindow::followSelection()
{
    const SettingsPane pane = m_env.preferences().settingsPane();
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem* item = m_sidebar->item(row);
        if (item->data(paneRole).isValid() && SettingsPane(item->data(paneRole).toInt()) == pane) {
            // Without the blocker, moving the highlight would emit currentItemChanged and send the
            // pane back to the preferences as a new request.
            const QSignalBlocker blocker(m_sidebar);
            m_sidebar->setCurrentItem(item);
        }
    }
    // A signal for the pane already shown changes nothing, so its fields survive. The second test
    // covers the first run, when no pane has been built yet.
    if (pane != m_shown || !m_detail) {
        m_shown = pane;
        showDetail();
    }
}

void SettingsWindow::showDetail()
{
    // A pane shown again starts from scratch: its fields and messages are not kept.
    m_detailStale = false;
    // Deleting the old pane also takes it out of the layout. It happens before the factory runs,
    // so two panes never exist side by side; on the first run the pointer is null and delete does
    // nothing.
    delete m_detail;
    const auto factory = m_factories.constFind(m_shown);
    // A pane without a registered factory gets the placeholder, so the detail side is not left
    // empty.
    std::unique_ptr<QWidget> pane
        = factory != m_factories.constEnd() ? (*factory)(m_env) : makePlaceholderPane(m_shown);
    // From here the Qt parent owns the widget: addWidget makes it a child of the layout's host if
    // it isn't one yet. Keeping the unique_ptr's ownership as well would delete it twice.
    m_detail = pane.release();
    m_detailLayout->addWidget(m_detail);
    setWindowTitle(paneTitle(m_shown));
}

// The widget has no parent, so the caller owns it; the layout and label belong to the widget.
std::unique_ptr<QWidget> makePlaceholderPane(SettingsPane pane)
{
    auto widget = std::make_unique<QWidget>();
    widget->setObjectName(u"placeholderPane"_s);
    auto* layout = new QVBoxLayout(widget.get());
    auto* label = new QLabel(paneTitle(pane), widget.get());
    label->setAlignment(Qt::AlignCenter);
    // Uses a palette role instead of a fixed colour, so the text follows palette changes without a
    // rebuild.
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return widget;
}

} // namespace bl
