#pragma once

#include "core/logic/app_catalog.h"
#include "core/logic/notch_geometry.h"
#include "core/records/alert.h"
#include "core/records/widget.h"
#include "core/records/widget_link.h"
#include "notch/model/notch_app_callbacks.h"
#include "notch/model/observable.h"
#include "notch/model/share_request.h"
#include "tiles/tile_state.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace bl {

// The panel's current form. `hinting` is sized and hit-tested like `collapsed`, without the unread
// dot.
enum class NotchPresentation { collapsed, hinting, banner, expanded };

inline size_t qHash(NotchPresentation presentation, size_t seed = 0) noexcept
{
    return ::qHash(int(presentation), seed);
}

// The one observable state the notch panel draws from, with the callbacks through which the panel
// reaches the window controller and the application. Every value setter compares exactly and
// signals only a real change; callbacks and pane factories signal on every set, since functions
// cannot be compared. Main thread only.
class NotchViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged)
    Q_PROPERTY(QSizeF visiblePanelSize READ visiblePanelSize WRITE setVisiblePanelSize NOTIFY visiblePanelSizeChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing WRITE setIsRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn WRITE setIsSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn WRITE setIsSigningIn NOTIFY isSigningInChanged)
    Q_PROPERTY(bool isInteracting READ isInteracting WRITE setIsInteracting NOTIFY isInteractingChanged)
    Q_PROPERTY(double configureContentHeight READ configureContentHeight WRITE setConfigureContentHeight NOTIFY
            configureContentHeightChanged)
    Q_PROPERTY(bool configuringIsNew READ configuringIsNew WRITE setConfiguringIsNew NOTIFY configuringIsNewChanged)
    Q_PROPERTY(bool isBrowsing READ isBrowsing WRITE setIsBrowsing NOTIFY isBrowsingChanged)
    Q_PROPERTY(bool isShowingAlerts READ isShowingAlerts WRITE setIsShowingAlerts NOTIFY isShowingAlertsChanged)
    Q_PROPERTY(qint64 unreadAlertCount READ unreadAlertCount WRITE setUnreadAlertCount NOTIFY unreadAlertCountChanged)
    Q_PROPERTY(bool bannerIsOpen READ bannerIsOpen WRITE setBannerIsOpen NOTIFY bannerIsOpenChanged)
    Q_PROPERTY(QUrl siteURL READ siteURL WRITE setSiteURL NOTIFY siteURLChanged)

public:
    using TileStates = QHash<QString, TileState>;
    using AppOverrides = QHash<QString, MetricApp>; // keyed by lower-case app id
    using ConnectionNames = QHash<QString, QString>;
    using Action = NotchAppCallbacks::Action;
    using WidgetAction = NotchAppCallbacks::WidgetAction;
    using ShareAction = NotchAppCallbacks::ShareAction;
    using UrlAction = NotchAppCallbacks::UrlAction;
    using PanelFactory = NotchAppCallbacks::PanelFactory;
    using ConfiguratorFactory = NotchAppCallbacks::ConfiguratorFactory;

    static constexpr const char* debugSpinnerVariable = "NOTCH_DEBUG_SPINNER";

    // Reads NOTCH_DEBUG_SPINNER once, here.
    explicit NotchViewModel(NotchGeometry geometry, QObject* parent = nullptr);

    // Whether every tile with a state keeps a spinner: NOTCH_DEBUG_SPINNER was exactly "1" at
    // construction. Fixed for the object's life.
    bool holdsSpinners() const { return m_holdsSpinners; }
    // The widgets whose tiles show a refresh spinner: every widget with a state while spinners are
    // held, else the widgets being refreshed.
    QSet<QString> spinningIDs() const;

    NotchPresentation presentation() const { return m_presentation; }
    void setPresentation(NotchPresentation value);
    const NotchGeometry& geometry() const { return m_geometry; }
    void setGeometry(NotchGeometry value);
    bool isPinned() const { return m_isPinned; }
    void setIsPinned(bool value);
    const TileStates& states() const { return m_states; }
    void setStates(TileStates value);
    const AppOverrides& appOverrides() const { return m_appOverrides; }
    void setAppOverrides(AppOverrides value);
    const ConnectionNames& connectionNames() const { return m_connectionNames; }
    void setConnectionNames(ConnectionNames value);
    const QSet<QString>& timeWindowedMetrics() const { return m_timeWindowedMetrics; }
    void setTimeWindowedMetrics(QSet<QString> value);
    const WidgetLink::Catalogue& widgetLinks() const { return m_widgetLinks; }
    void setWidgetLinks(WidgetLink::Catalogue value);
    const QSizeF& visiblePanelSize() const { return m_visiblePanelSize; }
    void setVisiblePanelSize(QSizeF value);
    bool isRefreshing() const { return m_isRefreshing; }
    void setIsRefreshing(bool value);
    bool isSignedIn() const { return m_isSignedIn; }
    void setIsSignedIn(bool value);
    bool isSigningIn() const { return m_isSigningIn; }
    void setIsSigningIn(bool value);
    bool isInteracting() const { return m_isInteracting; }
    void setIsInteracting(bool value);
    const std::optional<QString>& configuringID() const { return m_configuringID; }
    void setConfiguringID(std::optional<QString> value);
    const std::optional<NotchWidget>& configuringSnapshot() const { return m_configuringSnapshot; }
    void setConfiguringSnapshot(std::optional<NotchWidget> value);
    double configureContentHeight() const { return m_configureContentHeight; }
    void setConfigureContentHeight(double value);
    const ConfiguratorFactory& configuratorPanel() const { return m_callbacks.configuratorPanel; }
    void setConfiguratorPanel(ConfiguratorFactory value);
    bool configuringIsNew() const { return m_configuringIsNew; }
    void setConfiguringIsNew(bool value);
    const Action& onEndConfiguring() const { return m_onEndConfiguring; }
    void setOnEndConfiguring(Action value);
    bool isBrowsing() const { return m_isBrowsing; }
    void setIsBrowsing(bool value);
    const PanelFactory& browserPanel() const { return m_callbacks.browserPanel; }
    void setBrowserPanel(PanelFactory value);
    const Action& onEndBrowsing() const { return m_onEndBrowsing; }
    void setOnEndBrowsing(Action value);
    const QSet<QString>& refreshingIDs() const { return m_refreshingIDs; }
    void setRefreshingIDs(QSet<QString> value);
    bool isShowingAlerts() const { return m_isShowingAlerts; }
    void setIsShowingAlerts(bool value);
    const PanelFactory& alertCentrePanel() const { return m_callbacks.alertCentrePanel; }
    void setAlertCentrePanel(PanelFactory value);
    const std::optional<AlertFocus>& alertsFocus() const { return m_alertsFocus; }
    void setAlertsFocus(std::optional<AlertFocus> value);
    qint64 unreadAlertCount() const { return m_unreadAlertCount; }
    void setUnreadAlertCount(qint64 value);
    const std::optional<QString>& availableUpdate() const { return m_availableUpdate; }
    void setAvailableUpdate(std::optional<QString> value);
    const Action& onOpenUpdate() const { return m_callbacks.onOpenUpdate; }
    void setOnOpenUpdate(Action value);
    const std::optional<NotchAlert>& bannerAlert() const { return m_bannerAlert; }
    void setBannerAlert(std::optional<NotchAlert> value);
    bool bannerIsOpen() const { return m_bannerIsOpen; }
    void setBannerIsOpen(bool value);
    const Action& onBannerTapped() const { return m_onBannerTapped; }
    void setOnBannerTapped(Action value);
    const Action& onEndAlerts() const { return m_onEndAlerts; }
    void setOnEndAlerts(Action value);
    const Action& onOpenAlerts() const { return m_onOpenAlerts; }
    void setOnOpenAlerts(Action value);
    const Action& onOpenSettings() const { return m_callbacks.onOpenSettings; }
    void setOnOpenSettings(Action value);
    const Action& onRefresh() const { return m_callbacks.onRefresh; }
    void setOnRefresh(Action value);
    const WidgetAction& onConfigureWidget() const { return m_callbacks.onConfigureWidget; }
    void setOnConfigureWidget(WidgetAction value);
    const ShareAction& onShareWidget() const { return m_callbacks.onShareWidget; }
    void setOnShareWidget(ShareAction value);
    const UrlAction& onOpenWidget() const { return m_callbacks.onOpenWidget; }
    void setOnOpenWidget(UrlAction value);
    const QUrl& siteURL() const { return m_siteURL; }
    void setSiteURL(QUrl value);
    const Action& onAddWidget() const { return m_callbacks.onAddWidget; }
    void setOnAddWidget(Action value);
    const Action& onSignIn() const { return m_callbacks.onSignIn; }
    void setOnSignIn(Action value);
    const Action& onCancelSignIn() const { return m_callbacks.onCancelSignIn; }
    void setOnCancelSignIn(Action value);
    const Action& onTogglePin() const { return m_onTogglePin; }
    void setOnTogglePin(Action value);
    const Action& onClose() const { return m_onClose; }
    void setOnClose(Action value);

signals:
    void presentationChanged();
    void geometryChanged();
    void isPinnedChanged();
    void statesChanged();
    void appOverridesChanged();
    void connectionNamesChanged();
    void timeWindowedMetricsChanged();
    void widgetLinksChanged();
    void visiblePanelSizeChanged();
    void isRefreshingChanged();
    void isSignedInChanged();
    void isSigningInChanged();
    void isInteractingChanged();
    void configuringIDChanged();
    void configuringSnapshotChanged();
    void configureContentHeightChanged();
    void configuratorPanelChanged();
    void configuringIsNewChanged();
    void onEndConfiguringChanged();
    void isBrowsingChanged();
    void browserPanelChanged();
    void onEndBrowsingChanged();
    void refreshingIDsChanged();
    void isShowingAlertsChanged();
    void alertCentrePanelChanged();
    void alertsFocusChanged();
    void unreadAlertCountChanged();
    void availableUpdateChanged();
    void onOpenUpdateChanged();
    void bannerAlertChanged();
    void bannerIsOpenChanged();
    void onBannerTappedChanged();
    void onEndAlertsChanged();
    void onOpenAlertsChanged();
    void onOpenSettingsChanged();
    void onRefreshChanged();
    void onConfigureWidgetChanged();
    void onShareWidgetChanged();
    void onOpenWidgetChanged();
    void siteURLChanged();
    void onAddWidgetChanged();
    void onSignInChanged();
    void onCancelSignInChanged();
    void onTogglePinChanged();
    void onCloseChanged();

private:
    template <class T> void assign(T& field, T value, void (NotchViewModel::*changed)())
    {
        assignIfChanged(this, field, std::move(value), changed);
    }

    const bool m_holdsSpinners;
    NotchPresentation m_presentation { NotchPresentation::collapsed };
    NotchGeometry m_geometry;
    bool m_isPinned { false };
    TileStates m_states;
    AppOverrides m_appOverrides;
    ConnectionNames m_connectionNames;
    QSet<QString> m_timeWindowedMetrics;
    WidgetLink::Catalogue m_widgetLinks;
    QSizeF m_visiblePanelSize { 0, 0 };
    bool m_isRefreshing { false };
    bool m_isSignedIn { true };
    bool m_isSigningIn { false };
    bool m_isInteracting { false };
    std::optional<QString> m_configuringID;
    std::optional<NotchWidget> m_configuringSnapshot;
    double m_configureContentHeight { 0 };
    bool m_configuringIsNew { false };
    Action m_onEndConfiguring = [](auto&&...) {};
    bool m_isBrowsing { false };
    Action m_onEndBrowsing = [](auto&&...) {};
    QSet<QString> m_refreshingIDs;
    bool m_isShowingAlerts { false };
    std::optional<AlertFocus> m_alertsFocus;
    qint64 m_unreadAlertCount { 0 };
    std::optional<QString> m_availableUpdate;
    NotchAppCallbacks m_callbacks;
    std::optional<NotchAlert> m_bannerAlert;
    bool m_bannerIsOpen { false };
    Action m_onBannerTapped = [](auto&&...) {};
    Action m_onEndAlerts = [](auto&&...) {};
    Action m_onOpenAlerts = [](auto&&...) {};
    QUrl m_siteURL;
    Action m_onTogglePin = [](auto&&...) {};
    Action m_onClose = [](auto&&...) {};
};

} // namespace bl
