/*
 * Each setter edits a copy of the held record, and the two pushing functions store it before
 * calling the port with the stored member, so the getters already return the new record while that
 * call runs.
 */
#include "coordinator/notch_feed.h"

#include "coordinator/notch_port.h"

namespace bl {

NotchFeed::NotchFeed(NotchPort& notch, QUrl siteURL)
    : m_notch(notch)
{
    m_notchInputs.siteURL = std::move(siteURL);
}

void NotchFeed::showSite(QUrl siteURL)
{
    NotchPanelInputs inputs = m_notchInputs;
    inputs.siteURL = std::move(siteURL);
    setNotchInputs(std::move(inputs));
}

void NotchFeed::showAvailableUpdate(std::optional<QString> version)
{
    NotchPanelInputs inputs = m_notchInputs;
    inputs.availableUpdate = std::move(version);
    // Compared here because setNotchInputs pushes without looking: the same version again would
    // otherwise reach the panel.
    if (inputs != m_notchInputs)
        setNotchInputs(std::move(inputs));
}

void NotchFeed::setUnreadAlertCount(qint64 count)
{
    NotchPanelInputs inputs = m_notchInputs;
    inputs.unreadAlertCount = count;
    if (inputs != m_notchInputs)
        setNotchInputs(std::move(inputs));
}

void NotchFeed::setNotchInputs(NotchPanelInputs inputs)
{
    m_notchInputs = std::move(inputs);
    m_notch.setInputs(m_notchInputs);
}

void NotchFeed::setNotchTileData(NotchTileData data)
{
    if (data == m_notchTileData)
        return;
    m_notchTileData = std::move(data);
    m_notch.setTileData(m_notchTileData);
}

} // namespace bl
