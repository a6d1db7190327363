#pragma once

#include "base/clock.h"
#include "notch/panel/notch_content_view.h"

#include <QThreadPool>
#include <QWidget>

#include <memory>

namespace bl {

class NotchLayoutModel;
class NotchViewModel;
class ReduceMotion;

// Builds the panel's real content, so the window controller is all an application needs.
namespace PanelContent {

    // The grid canvas: the widget canvas on `clock`, drawing refreshed tiles on `workers` when given.
    NotchContentView::CanvasFactory canvasFactory(Clock& clock, QThreadPool* workers = nullptr);

    // Fills the grid footer: the rows grabber over the whole strip, the update notice at its
    // trailing end.
    void fillGridFooter(QWidget& footer, NotchViewModel& view, NotchLayoutModel& model);

    // The content view with `canvas` as its grid (the widget canvas on `clock` when empty) and the
    // grabber and update notice in every grid footer it makes. The view and every widget canvas in
    // it follow `reduceMotion` when there is one. The default canvas draws on `workers`.
    std::unique_ptr<NotchContentView> make(NotchLayoutModel& model, NotchViewModel& view, Clock& clock,
        NotchContentView::CanvasFactory canvas = {}, const ReduceMotion* reduceMotion = nullptr,
        QThreadPool* workers = nullptr);

} // namespace PanelContent

} // namespace bl
