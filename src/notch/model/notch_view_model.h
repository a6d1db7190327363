#pragma once

#include "core/logic/notch_geometry.h"
#include "core/records/alert.h"
#include "core/records/widget.h"
#include "notch/model/notch_inputs.h"
#include "notch/model/notch_requests.h"
#include "notch/model/observable.h"
#include "notch/model/share_request.h"

#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

namespace bl {

// The panel's current form. `hinting` is sized and hit-tested like `collapsed`, without the unread
// dot.
enum class NotchPresentation { collapsed, hinting, banner, expanded };

inline size_t qHash(NotchPresentation presentation, size_t seed = 0) noexcept
{
    return ::qHash(int(presentation), seed);
}

// The one observable state the notch panel draws from: the panel's own state, what the
// application pushes (inputs, tile data, pane factories) and the requests through which the panel
// reaches the window controller and the application. Every value setter compares exactly and
// signals only a real change. Main thread only.
class NotchViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged)
    Q_PROPERTY(QSizeF visiblePanelSize READ visiblePanelSize WRITE setVisiblePanelSize NOTIFY visiblePanelSizeChanged)
    Q_PROPERTY(bool isInteracting READ isInteracting WRITE setIsInteracting NOTIFY isInteractingChanged)
    Q_PROPERTY(double configureContentHeight READ configureContentHeight WRITE setConfigureContentHeight NOTIFY
            configureContentHeightChanged)
    Q_PROPERTY(bool configuringIsNew READ configuringIsNew WRITE setConfiguringIsNew NOTIFY configuringIsNewChanged)
    Q_PROPERTY(bool isBrowsing READ isBrowsing WRITE setIsBrowsing NOTIFY isBrowsingChanged)
    Q_PROPERTY(bool isShowingAlerts READ isShowingAlerts WRITE setIsShowingAlerts NOTIFY isShowingAlertsChanged)
    Q_PROPERTY(bool bannerIsOpen READ bannerIsOpen WRITE setBannerIsOpen NOTIFY bannerIsOpenChanged)

public:
    static constexpr const char* debugSpinnerVariable = "NOTCH_DEBUG_SPINNER";

    // Reads NOTCH_DEBUG_SPINNER once, here.
    explicit NotchViewModel(NotchGeometry geometry, QObject* parent = nullptr);

    // Whether every tile with a state keeps a spinner: NOTCH_DEBUG_SPINNER was exactly "1" at
    // construction. Fixed for the object's life.
    bool holdsSpinners() const { return m_holdsSpinners; }
    // The widgets whose tiles show a refresh spinner: every widget with a state while spinners are
    // held, else the widgets being refreshed.
    QSet<QString> spinningIDs() const;

    // Pushed by the application through the window controller.
    const NotchPanelInputs& inputs() const { return m_inputs; }
    void setInputs(NotchPanelInputs value);
    const NotchTileData& tileData() const { return m_tileData; }
    void setTileData(NotchTileData value);
    const NotchPaneFactories& paneFactories() const { return m_paneFactories; }
    void setPaneFactories(NotchPaneFactories value) { m_paneFactories = std::move(value); }
    // What the panel asks of the application: handed in by the window controller, made with ask().
    const NotchRequests& requests() const { return m_requests; }
    void setRequests(NotchRequests value) { m_requests = std::move(value); }

    // The panel's own state.
    NotchPresentation presentation() const { return m_presentation; }
    void setPresentation(NotchPresentation value);
    const NotchGeometry& geometry() const { return m_geometry; }
    void setGeometry(NotchGeometry value);
    bool isPinned() const { return m_isPinned; }
    void setIsPinned(bool value);
    const QSizeF& visiblePanelSize() const { return m_visiblePanelSize; }
    void setVisiblePanelSize(QSizeF value);
    bool isInteracting() const { return m_isInteracting; }
    void setIsInteracting(bool value);
    const std::optional<QString>& configuringID() const { return m_configuringID; }
    void setConfiguringID(std::optional<QString> value);
    const std::optional<NotchWidget>& configuringSnapshot() const { return m_configuringSnapshot; }
    void setConfiguringSnapshot(std::optional<NotchWidget> value);
    double configureContentHeight() const { return m_configureContentHeight; }
    void setConfigureContentHeight(double value);
    bool configuringIsNew() const { return m_configuringIsNew; }
    void setConfiguringIsNew(bool value);
    bool isBrowsing() const { return m_isBrowsing; }
    void setIsBrowsing(bool value);
    bool isShowingAlerts() const { return m_isShowingAlerts; }
    void setIsShowingAlerts(bool value);
    const std::optional<AlertFocus>& alertsFocus() const { return m_alertsFocus; }
    void setAlertsFocus(std::optional<AlertFocus> value);
    const std::optional<NotchAlert>& bannerAlert() const { return m_bannerAlert; }
    void setBannerAlert(std::optional<NotchAlert> value);
    bool bannerIsOpen() const { return m_bannerIsOpen; }
    void setBannerIsOpen(bool value);

signals:
    void inputsChanged();
    void tileDataChanged();
    void presentationChanged();
    void geometryChanged();
    void isPinnedChanged();
    void visiblePanelSizeChanged();
    void isInteractingChanged();
    void configuringIDChanged();
    void configuringSnapshotChanged();
    void configureContentHeightChanged();
    void configuringIsNewChanged();
    void isBrowsingChanged();
    void isShowingAlertsChanged();
    void alertsFocusChanged();
    void bannerAlertChanged();
    void bannerIsOpenChanged();

    // What the panel asks of the window controller; what it asks of the application goes through
    // requests().
    void bannerTapped();
    void openAlertsRequested();
    void endAlertsRequested();
    void endConfiguringRequested();
    void endBrowsingRequested();
    void togglePinRequested();
    void closeRequested();

private:
    template <class T> void assign(T& field, T value, void (NotchViewModel::*changed)())
    {
        assignIfChanged(this, field, std::move(value), changed);
    }

    const bool m_holdsSpinners;
    NotchPanelInputs m_inputs;
    NotchTileData m_tileData;
    NotchPaneFactories m_paneFactories;
    NotchRequests m_requests;
    NotchPresentation m_presentation { NotchPresentation::collapsed };
    NotchGeometry m_geometry;
    bool m_isPinned { false };
    QSizeF m_visiblePanelSize { 0, 0 };
    bool m_isInteracting { false };
    std::optional<QString> m_configuringID;
    std::optional<NotchWidget> m_configuringSnapshot;
    double m_configureContentHeight { 0 };
    bool m_configuringIsNew { false };
    bool m_isBrowsing { false };
    bool m_isShowingAlerts { false };
    std::optional<AlertFocus> m_alertsFocus;
    std::optional<NotchAlert> m_bannerAlert;
    bool m_bannerIsOpen { false };
};

} // namespace bl
