#pragma once

#include "base/clock.h"
#include "notch/panel/notch_content_view.h"

#include <QWidget>

#include <memory>

namespace bl {

class NotchLayoutModel;
class NotchViewModel;
class ReduceMotion;

// Builds the panel's real content, so the window controller is all an application needs.
namespace PanelContent {

    // The grid canvas: the widget canvas on `clock`.
    NotchContentView::CanvasFactory canvasFactory(Clock& clock);

    // Fills the grid footer: the rows grabber over the whole strip, the update notice at its
    // trailing end.
    void fillGridFooter(QWidget& footer, NotchViewModel& view, NotchLayoutModel& model);

    // The content view with `canvas` as its grid (the widget canvas on `clock` when empty) and the
    // grabber and update notice in every grid footer it makes. The view and every widget canvas in
    // it follow `reduceMotion` when there is one.
    std::unique_ptr<NotchContentView> make(NotchLayoutModel& model, NotchViewModel& view, Clock& clock,
        NotchContentView::CanvasFactory canvas = {}, const ReduceMotion* reduceMotion = nullptr);

} // namespace PanelContent

} // namespace bl
