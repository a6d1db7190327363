#pragma once

#include "notch/model/notch_inputs.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace bl {

class NotchPort;

// What the notch was last handed, and the only way to hand it more: the panel's inputs go on
// every write, its tile data only when it differs (an unchanged grid is not repainted). The
// concerns that own each part write it; everyone may read it. Main thread only.
class NotchFeed {
public:
    explicit NotchFeed(NotchPort& notch, QUrl siteURL);
    NotchFeed(const NotchFeed&) = delete;
    NotchFeed& operator=(const NotchFeed&) = delete;

    const NotchPanelInputs& notchInputs() const { return m_notchInputs; }
    const NotchTileData& notchTileData() const { return m_notchTileData; }

    // The application wires the panel up: its links open on this site. Pushes the inputs, also
    // when the site is the one they hold.
    void showSite(QUrl siteURL);
    // An update to offer in the panel, or none; pushed only when it changes what the panel shows.
    void showAvailableUpdate(std::optional<QString> version);

private:
    friend class AppEnvironment;
    friend class SignInSession;
    friend class TileRefresher;
    friend class ConnectionsCatalogue;
    friend class AlertCentre;
    friend struct CoordinatorTestAccess;

    // Pushes the record, also when nothing in it changed.
    void setNotchInputs(NotchPanelInputs inputs);
    // Pushes the record only when it differs from the last one.
    void setNotchTileData(NotchTileData data);
    void setUnreadAlertCount(qint64 count);

    NotchPort& m_notch;
    NotchPanelInputs m_notchInputs;
    NotchTileData m_notchTileData;
};

} // namespace bl
