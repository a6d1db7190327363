#include "notch/window/notch_window_controller.h"

// The published state: callbacks and factories tell observers on every assignment, values only when
// they change; the mirror into the view model runs on every assignment either way.

namespace bl {

void NotchWindowController::setOnOpenSettings(Action value)
{
    assignAlways(this, m_callbacks.onOpenSettings, std::move(value), &NotchWindowController::onOpenSettingsChanged);
}

void NotchWindowController::setOnConfigureWidget(WidgetAction value)
{
    assignAlways(
        this, m_callbacks.onConfigureWidget, std::move(value), &NotchWindowController::onConfigureWidgetChanged);
}

void NotchWindowController::setOnShareWidget(ShareAction value)
{
    assignAlways(this, m_callbacks.onShareWidget, std::move(value), &NotchWindowController::onShareWidgetChanged);
}

void NotchWindowController::setOnOpenWidget(UrlAction value)
{
    assignAlways(this, m_callbacks.onOpenWidget, std::move(value), &NotchWindowController::onOpenWidgetChanged);
}

void NotchWindowController::setOnAddWidget(Action value)
{
    assignAlways(this, m_callbacks.onAddWidget, std::move(value), &NotchWindowController::onAddWidgetChanged);
}

void NotchWindowController::setOnSignIn(Action value)
{
    assignAlways(this, m_callbacks.onSignIn, std::move(value), &NotchWindowController::onSignInChanged);
}

void NotchWindowController::setOnCancelSignIn(Action value)
{
    assignAlways(this, m_callbacks.onCancelSignIn, std::move(value), &NotchWindowController::onCancelSignInChanged);
}

void NotchWindowController::setConfiguratorPanel(ConfiguratorFactory value)
{
    assignAlways(
        this, m_callbacks.configuratorPanel, std::move(value), &NotchWindowController::configuratorPanelChanged);
    mirror(m_callbacks.configuratorPanel, &NotchViewModel::setConfiguratorPanel);
}

void NotchWindowController::setBrowserPanel(PanelFactory value)
{
    assignAlways(this, m_callbacks.browserPanel, std::move(value), &NotchWindowController::browserPanelChanged);
    mirror(m_callbacks.browserPanel, &NotchViewModel::setBrowserPanel);
}

void NotchWindowController::setAlertCentrePanel(PanelFactory value)
{
    assignAlways(this, m_callbacks.alertCentrePanel, std::move(value), &NotchWindowController::alertCentrePanelChanged);
    mirror(m_callbacks.alertCentrePanel, &NotchViewModel::setAlertCentrePanel);
}

void NotchWindowController::setOnOpenUpdate(Action value)
{
    assignAlways(this, m_callbacks.onOpenUpdate, std::move(value), &NotchWindowController::onOpenUpdateChanged);
}

void NotchWindowController::setOnBannerTapped(AlertAction value)
{
    assignAlways(this, m_onBannerTapped, std::move(value), &NotchWindowController::onBannerTappedChanged);
}

void NotchWindowController::setOnRefresh(Action value)
{
    assignAlways(this, m_callbacks.onRefresh, std::move(value), &NotchWindowController::onRefreshChanged);
}

void NotchWindowController::setSiteURL(QUrl value)
{
    assignIfChanged(this, m_siteURL, std::move(value), &NotchWindowController::siteURLChanged);
    mirror(m_siteURL, &NotchViewModel::setSiteURL);
}

void NotchWindowController::setIsSignedIn(bool value)
{
    assignIfChanged(this, m_isSignedIn, value, &NotchWindowController::isSignedInChanged);
    mirror(m_isSignedIn, &NotchViewModel::setIsSignedIn);
}

void NotchWindowController::setIsSigningIn(bool value)
{
    assignIfChanged(this, m_isSigningIn, value, &NotchWindowController::isSigningInChanged);
    mirror(m_isSigningIn, &NotchViewModel::setIsSigningIn);
}

void NotchWindowController::setUnreadAlertCount(qint64 value)
{
    assignIfChanged(this, m_unreadAlertCount, value, &NotchWindowController::unreadAlertCountChanged);
    mirror(m_unreadAlertCount, &NotchViewModel::setUnreadAlertCount);
}

void NotchWindowController::setAvailableUpdate(std::optional<QString> value)
{
    assignIfChanged(this, m_availableUpdate, std::move(value), &NotchWindowController::availableUpdateChanged);
    mirror(m_availableUpdate, &NotchViewModel::setAvailableUpdate);
}

void NotchWindowController::setPendingAppOverrides(NotchViewModel::AppOverrides value)
{
    assignIfChanged(this, m_pendingAppOverrides, std::move(value), &NotchWindowController::pendingAppOverridesChanged);
}

void NotchWindowController::setWidgetLinks(WidgetLink::Catalogue value)
{
    assignIfChanged(this, m_widgetLinks, std::move(value), &NotchWindowController::widgetLinksChanged);
}

void NotchWindowController::setGeometry(NotchGeometry value)
{
    std::optional<NotchGeometry> next(value);
    assignIfChanged(this, m_geometry, next, &NotchWindowController::geometryChanged);
}

void NotchWindowController::setPinnedForPane(bool value)
{
    assignIfChanged(this, m_pinnedForPane, value, &NotchWindowController::pinnedForPaneChanged);
}

void NotchWindowController::setSuspendedPane(std::optional<SuspendedPane> value)
{
    m_suspendedPane = std::move(value);
    emit suspendedPaneChanged();
}

std::optional<QString> NotchWindowController::configuringID() const
{
    return m_view ? m_view->configuringID() : std::nullopt;
}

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

void NotchWindowController::setAlertsFocus(std::optional<AlertFocus> focus)
{
    if (m_view)
        m_view->setAlertsFocus(std::move(focus));
}

NotchPresentation NotchWindowController::presentation() const
{
    return m_view ? m_view->presentation() : NotchPresentation::collapsed;
}

bool NotchWindowController::isPinned() const { return m_view && m_view->isPinned(); }

} // namespace bl
