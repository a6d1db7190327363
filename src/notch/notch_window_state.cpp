/*
 * Stores the window's published state in the controller and passes part of it on to the view
 * model. A setter writes the member first, then emits, then hands the stored member to m_view if
 * there is one, so a directly connected slot reads the new value here while the view model still
 * has the previous one. The callbacks, overrides, links, geometry, pane pin and suspended pane
 * stop at the controller. The accessors at the end work the other way round: they keep no copy,
 * read and write m_view directly, and give a neutral answer while it is null.
 */
#include "notch/notch_window_controller.h"

// The published state: callbacks and factories tell observers on every assignment, values only when
// they change; the mirror into the view model runs on every assignment either way.

namespace bl {

// The callback stays in the controller; unlike the panel factories below, it is not handed to the
// view model here.
void NotchWindowController::setOnOpenSettings(Action value)
{
    m_onOpenSettings = std::move(value);
    emit onOpenSettingsChanged();
}

void NotchWindowController::setOnConfigureWidget(WidgetAction value)
{
    m_onConfigureWidget = std::move(value);
    emit onConfigureWidgetChanged();
}

void NotchWindowController::setOnShareWidget(ShareAction value)
{
    m_onShareWidget = std::move(value);
    emit onShareWidgetChanged();
}

void NotchWindowController::setOnOpenWidget(UrlAction value)
{
    m_onOpenWidget = std::move(value);
    emit onOpenWidgetChanged();
}

void NotchWindowController::setOnAddWidget(Action value)
{
    m_onAddWidget = std::move(value);
    emit onAddWidgetChanged();
}

void NotchWindowController::setOnSignIn(Action value)
{
    m_onSignIn = std::move(value);
    emit onSignInChanged();
}

void NotchWindowController::setOnCancelSignIn(Action value)
{
    m_onCancelSignIn = std::move(value);
    emit onCancelSignInChanged();
}

// The view model is given the member, not the parameter, because the parameter has already been
// moved from.
void NotchWindowController::setConfiguratorPanel(ConfiguratorFactory value)
{
    m_configuratorPanel = std::move(value);
    emit configuratorPanelChanged();
    // While there is no view model the factory just waits in the member.
    if (m_view)
        m_view->setConfiguratorPanel(m_configuratorPanel);
}

void NotchWindowController::setBrowserPanel(PanelFactory value)
{
    m_browserPanel = std::move(value);
    emit browserPanelChanged();
    if (m_view)
        m_view->setBrowserPanel(m_browserPanel);
}

void NotchWindowController::setAlertCentrePanel(PanelFactory value)
{
    m_alertCentrePanel = std::move(value);
    emit alertCentrePanelChanged();
    if (m_view)
        m_view->setAlertCentrePanel(m_alertCentrePanel);
}

void NotchWindowController::setOnOpenUpdate(Action value)
{
    m_onOpenUpdate = std::move(value);
    emit onOpenUpdateChanged();
}

void NotchWindowController::setOnBannerTapped(AlertAction value)
{
    m_onBannerTapped = std::move(value);
    emit onBannerTappedChanged();
}

void NotchWindowController::setOnRefresh(Action value)
{
    m_onRefresh = std::move(value);
    emit onRefreshChanged();
}

void NotchWindowController::setSiteURL(QUrl value)
{
    assignIfChanged(this, m_siteURL, std::move(value), &NotchWindowController::siteURLChanged);
    if (m_view)
        m_view->setSiteURL(m_siteURL);
}

// Setting true twice emits isSignedInChanged once but calls the view model twice.
void NotchWindowController::setIsSignedIn(bool value)
{
    assignIfChanged(this, m_isSignedIn, std::move(value), &NotchWindowController::isSignedInChanged);
    if (m_view)
        m_view->setIsSignedIn(m_isSignedIn);
}

void NotchWindowController::setIsSigningIn(bool value)
{
    assignIfChanged(this, m_isSigningIn, std::move(value), &NotchWindowController::isSigningInChanged);
    if (m_view)
        m_view->setIsSigningIn(m_isSigningIn);
}

void NotchWindowController::setUnreadAlertCount(qint64 value)
{
    assignIfChanged(this, m_unreadAlertCount, std::move(value), &NotchWindowController::unreadAlertCountChanged);
    if (m_view)
        m_view->setUnreadAlertCount(m_unreadAlertCount);
}

// Absent and empty are different values here: going from nullopt to an empty string counts as a
// change and emits, nullopt to nullopt does not.
void NotchWindowController::setAvailableUpdate(std::optional<QString> value)
{
    assignIfChanged(this, m_availableUpdate, std::move(value), &NotchWindowController::availableUpdateChanged);
    if (m_view)
        m_view->setAvailableUpdate(m_availableUpdate);
}

void NotchWindowController::setPendingAppOverrides(NotchViewModel::AppOverrides value)
{
    assignIfChanged(this, m_pendingAppOverrides, std::move(value), &NotchWindowController::pendingAppOverridesChanged);
}

void NotchWindowController::setWidgetLinks(WidgetLink::Catalogue value)
{
    assignIfChanged(this, m_widgetLinks, std::move(value), &NotchWindowController::widgetLinksChanged);
}

// The member is an optional, and assignIfChanged needs the field and the value to have the same
// type, so the geometry is wrapped first. The first geometry differs from the empty optional and
// therefore emits; this setter cannot make the member empty again.
void NotchWindowController::setGeometry(NotchGeometry value)
{
    std::optional<NotchGeometry> next(std::move(value));
    assignIfChanged(this, m_geometry, std::move(next), &NotchWindowController::geometryChanged);
}

// Changes only the controller's own flag; isPinned() below answers from the view model instead.
void NotchWindowController::setPinnedForPane(bool value)
{
    assignIfChanged(this, m_pinnedForPane, value, &NotchWindowController::pinnedForPaneChanged);
}

// No change test here: storing nullopt over nullopt still emits.
void NotchWindowController::setSuspendedPane(std::optional<SuspendedPane> value)
{
    m_suspendedPane = std::move(value);
    emit suspendedPaneChanged();
}

std::optional<QString> NotchWindowController::configuringID() const
{
    return m_view ? m_view->configuringID() : std::nullopt;
}

// Without a view model the id is dropped, not kept for later as the stored values above are.
void NotchWindowController::setConfiguringID(std::optional<QString> id)
{
    if (m_view)
        m_view->setConfiguringID(std::move(id));
}

bool NotchWindowController::configuringIsNew() const { return m_view && m_view->configuringIsNew(); }

std::optional<AlertFocus> NotchWindowController::alertsFocus() const
{
    return m_view ? m_view->alertsFocus() : std::nullopt;
}

// As with setConfiguringID(), a focus set while there is no view model is not remembered.
void NotchWindowController::setAlertsFocus(std::optional<AlertFocus> focus)
{
    if (m_view)
        m_view->setAlertsFocus(std::move(focus));
}

// With no view model the window counts as collapsed.
NotchPresentation NotchWindowController::presentation() const
{
    return m_view ? m_view->presentation() : NotchPresentation::collapsed;
}

bool NotchWindowController::isPinned() const { return m_view && m_view->isPinned(); }

} // namespace bl
