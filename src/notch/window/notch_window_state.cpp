/*
 * Keeps what the application pushes and answers for the view model's pane and pin state. The push
 * setters store their own copy first, so a push made before a view model exists is not lost here.
 * The pane accessors store nothing: without a view model a read gives the resting answer (nothing
 * configured, no focus, collapsed, unpinned) and a write is dropped.
 */
#include "notch/window/notch_window_controller.h"

// What the application pushes, and the view model's state read through.

namespace bl {

void NotchWindowController::setInputs(NotchPanelInputs inputs)
{
    m_inputs = std::move(inputs);
    // The parameter has been moved from by now, so the view model is given the stored member.
    if (m_view)
        m_view->setInputs(m_inputs);
}

void NotchWindowController::setTileData(NotchTileData data)
{
    m_tileData = std::move(data);
    if (m_view)
        m_view->setTileData(m_tileData);
}

void NotchWindowController::setPaneFactories(NotchPaneFactories factories)
{
    m_paneFactories = std::move(factories);
    if (m_view)
        m_view->setPaneFactories(m_paneFactories);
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
