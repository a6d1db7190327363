/*
 * Stores the state the panel draws from and announces its changes. The setters here hand their
 * field, the new value and the matching signal to assign, so an equal value causes no signal.
 * Fields are independent: a change that spans several takes several calls, each with its own
 * signal. The spinner switch is read from the environment at construction and decides which ids
 * spinningIDs returns.
 */
#include "notch/model/notch_view_model.h"

namespace bl {

namespace {

    // An unset variable yields a null byte array and so counts as off, as do values such as "true"
    // or "01".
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
    // QSet shares its data implicitly, so returning it by value copies no ids.
    if (!m_holdsSpinners)
        return m_tileData.refreshingIDs;
    QSet<QString> ids;
    ids.reserve(m_tileData.states.size());
    // Walks the keys alone, so an id that is being refreshed but has no state is left out while
    // spinners are held.
    for (auto it = m_tileData.states.keyBegin(); it != m_tileData.states.keyEnd(); ++it)
        ids.insert(*it);
    return ids;
}

void NotchViewModel::setInputs(NotchPanelInputs value)
{
    assign(m_inputs, std::move(value), &NotchViewModel::inputsChanged);
}
void NotchViewModel::setTileData(NotchTileData value)
{
    assign(m_tileData, std::move(value), &NotchViewModel::tileDataChanged);
}
void NotchViewModel::setPresentation(NotchPresentation value)
{
    // Changes the form alone; pinning, browsing and banner state stay as the caller left them.
    assign(m_presentation, value, &NotchViewModel::presentationChanged);
}
void NotchViewModel::setGeometry(NotchGeometry value) { assign(m_geometry, value, &NotchViewModel::geometryChanged); }
void NotchViewModel::setIsPinned(bool value) { assign(m_isPinned, value, &NotchViewModel::isPinnedChanged); }
void NotchViewModel::setVisiblePanelSize(QSizeF value)
{
    // Compared exactly, whereas the == of QSizeF would treat a tiny difference as no change.
    assign(m_visiblePanelSize, value, &NotchViewModel::visiblePanelSizeChanged);
}
void NotchViewModel::setIsInteracting(bool value)
{
    assign(m_isInteracting, value, &NotchViewModel::isInteractingChanged);
}
void NotchViewModel::setConfiguringID(std::optional<QString> value)
{
    // The id, the snapshot and the is-new flag are written one by one, so a listener to the first
    // signal may still read old values of the others.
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
void NotchViewModel::setConfiguringIsNew(bool value)
{
    assign(m_configuringIsNew, value, &NotchViewModel::configuringIsNewChanged);
}
void NotchViewModel::setIsBrowsing(bool value) { assign(m_isBrowsing, value, &NotchViewModel::isBrowsingChanged); }
void NotchViewModel::setIsShowingAlerts(bool value)
{
    assign(m_isShowingAlerts, value, &NotchViewModel::isShowingAlertsChanged);
}
void NotchViewModel::setAlertsFocus(std::optional<AlertFocus> value)
{
    assign(m_alertsFocus, std::move(value), &NotchViewModel::alertsFocusChanged);
}
void NotchViewModel::setBannerAlert(std::optional<NotchAlert> value)
{
    // Clearing the alert doesn't close the banner; bannerIsOpen is set separately.
    assign(m_bannerAlert, std::move(value), &NotchViewModel::bannerAlertChanged);
}
void NotchViewModel::setBannerIsOpen(bool value)
{
    assign(m_bannerIsOpen, value, &NotchViewModel::bannerIsOpenChanged);
}

} // namespace bl
