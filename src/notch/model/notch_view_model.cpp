#include "notch/model/notch_view_model.h"

namespace bl {

namespace {

    bool spinnerSwitchOn() { return qgetenv(NotchViewModel::debugSpinnerVariable) == QByteArrayView("1"); }

} // namespace

NotchViewModel::NotchViewModel(NotchGeometry geometry, QObject* parent)
    : QObject(parent)
    , m_holdsSpinners(spinnerSwitchOn())
    , m_geometry(geometry)
{
}

QSet<QString> NotchViewModel::spinningIDs() const
{
    if (!m_holdsSpinners)
        return m_refreshingIDs;
    QSet<QString> ids;
    ids.reserve(m_states.size());
    for (auto it = m_states.keyBegin(); it != m_states.keyEnd(); ++it)
        ids.insert(*it);
    return ids;
}

void NotchViewModel::setPresentation(NotchPresentation value)
{
    assign(m_presentation, value, &NotchViewModel::presentationChanged);
}
void NotchViewModel::setGeometry(NotchGeometry value) { assign(m_geometry, value, &NotchViewModel::geometryChanged); }
void NotchViewModel::setIsPinned(bool value) { assign(m_isPinned, value, &NotchViewModel::isPinnedChanged); }
void NotchViewModel::setStates(TileStates value) { assign(m_states, std::move(value), &NotchViewModel::statesChanged); }
void NotchViewModel::setAppOverrides(AppOverrides value)
{
    assign(m_appOverrides, std::move(value), &NotchViewModel::appOverridesChanged);
}
void NotchViewModel::setConnectionNames(ConnectionNames value)
{
    assign(m_connectionNames, std::move(value), &NotchViewModel::connectionNamesChanged);
}
void NotchViewModel::setTimeWindowedMetrics(QSet<QString> value)
{
    assign(m_timeWindowedMetrics, std::move(value), &NotchViewModel::timeWindowedMetricsChanged);
}
void NotchViewModel::setWidgetLinks(WidgetLink::Catalogue value)
{
    assign(m_widgetLinks, std::move(value), &NotchViewModel::widgetLinksChanged);
}
void NotchViewModel::setVisiblePanelSize(QSizeF value)
{
    assign(m_visiblePanelSize, value, &NotchViewModel::visiblePanelSizeChanged);
}
void NotchViewModel::setIsRefreshing(bool value)
{
    assign(m_isRefreshing, value, &NotchViewModel::isRefreshingChanged);
}
void NotchViewModel::setIsSignedIn(bool value) { assign(m_isSignedIn, value, &NotchViewModel::isSignedInChanged); }
void NotchViewModel::setIsSigningIn(bool value) { assign(m_isSigningIn, value, &NotchViewModel::isSigningInChanged); }
void NotchViewModel::setIsInteracting(bool value)
{
    assign(m_isInteracting, value, &NotchViewModel::isInteractingChanged);
}
void NotchViewModel::setConfiguringID(std::optional<QString> value)
{
    assign(m_configuringID, std::move(value), &NotchViewModel::configuringIDChanged);
}
void NotchViewModel::setConfiguringSnapshot(std::optional<NotchWidget> value)
{
    assign(m_configuringSnapshot, std::move(value), &NotchViewModel::configuringSnapshotChanged);
}
void NotchViewModel::setConfigureContentHeight(double value)
{
    assign(m_configureContentHeight, value, &NotchViewModel::configureContentHeightChanged);
}
void NotchViewModel::setConfiguratorPanel(ConfiguratorFactory value)
{
    assignAlways(this, m_callbacks.configuratorPanel, std::move(value), &NotchViewModel::configuratorPanelChanged);
}
void NotchViewModel::setConfiguringIsNew(bool value)
{
    assign(m_configuringIsNew, value, &NotchViewModel::configuringIsNewChanged);
}
void NotchViewModel::setOnEndConfiguring(Action value)
{
    assignAlways(this, m_onEndConfiguring, std::move(value), &NotchViewModel::onEndConfiguringChanged);
}
void NotchViewModel::setIsBrowsing(bool value) { assign(m_isBrowsing, value, &NotchViewModel::isBrowsingChanged); }
void NotchViewModel::setBrowserPanel(PanelFactory value)
{
    assignAlways(this, m_callbacks.browserPanel, std::move(value), &NotchViewModel::browserPanelChanged);
}
void NotchViewModel::setOnEndBrowsing(Action value)
{
    assignAlways(this, m_onEndBrowsing, std::move(value), &NotchViewModel::onEndBrowsingChanged);
}
void NotchViewModel::setRefreshingIDs(QSet<QString> value)
{
    assign(m_refreshingIDs, std::move(value), &NotchViewModel::refreshingIDsChanged);
}
void NotchViewModel::setIsShowingAlerts(bool value)
{
    assign(m_isShowingAlerts, value, &NotchViewModel::isShowingAlertsChanged);
}
void NotchViewModel::setAlertCentrePanel(PanelFactory value)
{
    assignAlways(this, m_callbacks.alertCentrePanel, std::move(value), &NotchViewModel::alertCentrePanelChanged);
}
void NotchViewModel::setAlertsFocus(std::optional<AlertFocus> value)
{
    assign(m_alertsFocus, std::move(value), &NotchViewModel::alertsFocusChanged);
}
void NotchViewModel::setUnreadAlertCount(qint64 value)
{
    assign(m_unreadAlertCount, value, &NotchViewModel::unreadAlertCountChanged);
}
void NotchViewModel::setAvailableUpdate(std::optional<QString> value)
{
    assign(m_availableUpdate, std::move(value), &NotchViewModel::availableUpdateChanged);
}
void NotchViewModel::setOnOpenUpdate(Action value)
{
    assignAlways(this, m_callbacks.onOpenUpdate, std::move(value), &NotchViewModel::onOpenUpdateChanged);
}
void NotchViewModel::setBannerAlert(std::optional<NotchAlert> value)
{
    assign(m_bannerAlert, std::move(value), &NotchViewModel::bannerAlertChanged);
}
void NotchViewModel::setBannerIsOpen(bool value)
{
    assign(m_bannerIsOpen, value, &NotchViewModel::bannerIsOpenChanged);
}
void NotchViewModel::setOnBannerTapped(Action value)
{
    assignAlways(this, m_onBannerTapped, std::move(value), &NotchViewModel::onBannerTappedChanged);
}
void NotchViewModel::setOnEndAlerts(Action value)
{
    assignAlways(this, m_onEndAlerts, std::move(value), &NotchViewModel::onEndAlertsChanged);
}
void NotchViewModel::setOnOpenAlerts(Action value)
{
    assignAlways(this, m_onOpenAlerts, std::move(value), &NotchViewModel::onOpenAlertsChanged);
}
void NotchViewModel::setOnOpenSettings(Action value)
{
    assignAlways(this, m_callbacks.onOpenSettings, std::move(value), &NotchViewModel::onOpenSettingsChanged);
}
void NotchViewModel::setOnRefresh(Action value)
{
    assignAlways(this, m_callbacks.onRefresh, std::move(value), &NotchViewModel::onRefreshChanged);
}
void NotchViewModel::setOnConfigureWidget(WidgetAction value)
{
    assignAlways(this, m_callbacks.onConfigureWidget, std::move(value), &NotchViewModel::onConfigureWidgetChanged);
}
void NotchViewModel::setOnShareWidget(ShareAction value)
{
    assignAlways(this, m_callbacks.onShareWidget, std::move(value), &NotchViewModel::onShareWidgetChanged);
}
void NotchViewModel::setOnOpenWidget(UrlAction value)
{
    assignAlways(this, m_callbacks.onOpenWidget, std::move(value), &NotchViewModel::onOpenWidgetChanged);
}
void NotchViewModel::setSiteURL(QUrl value) { assign(m_siteURL, std::move(value), &NotchViewModel::siteURLChanged); }
void NotchViewModel::setOnAddWidget(Action value)
{
    assignAlways(this, m_callbacks.onAddWidget, std::move(value), &NotchViewModel::onAddWidgetChanged);
}
void NotchViewModel::setOnSignIn(Action value)
{
    assignAlways(this, m_callbacks.onSignIn, std::move(value), &NotchViewModel::onSignInChanged);
}
void NotchViewModel::setOnCancelSignIn(Action value)
{
    assignAlways(this, m_callbacks.onCancelSignIn, std::move(value), &NotchViewModel::onCancelSignInChanged);
}
void NotchViewModel::setOnTogglePin(Action value)
{
    assignAlways(this, m_onTogglePin, std::move(value), &NotchViewModel::onTogglePinChanged);
}
void NotchViewModel::setOnClose(Action value)
{
    assignAlways(this, m_onClose, std::move(value), &NotchViewModel::onCloseChanged);
}

} // namespace bl
