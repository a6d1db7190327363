/*
 * Assembles the panel's content view from a canvas factory, a footer builder and the
 * reduced-motion setting. make() wraps the given canvas factory, or the default one, so a new
 * canvas starts with the current setting. A signal connection then carries later changes to the
 * view and to the canvases it holds at that moment. The models, the view model and the clock are
 * borrowed, not owned.
 */
#include "notch/panel_content.h"

#include "notch/rows_grabber.h"
#include "notch/widget_canvas.h"
#include "platform/reduce_motion.h"

#include <QGridLayout>

namespace bl::PanelContent {

// The returned factory keeps a reference to the clock, so the clock has to outlive both the
// factory and the canvases it makes.
NotchContentView::CanvasFactory canvasFactory(Clock& clock)
{
    return [&clock](NotchLayoutModel& model, NotchViewModel& view) -> std::unique_ptr<QWidget> {
        return std::make_unique<NotchWidgetCanvas>(&view, &model, clock);
    };
}

void fillGridFooter(QWidget& footer, NotchViewModel& view, NotchLayoutModel& model)
{
    // Both in one cell: the grabber takes the strip, the notice lies over its trailing end.
    auto* layout = new QGridLayout(&footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* grabber = new RowsGrabber(&view, &model, &footer);
    grabber->setObjectName(QStringLiteral("rowsGrabber"));
    auto* notice = new UpdateNotice(&view, &footer);
    notice->setObjectName(QStringLiteral("updateNotice"));
    layout->addWidget(grabber, 0, 0);
    layout->addWidget(notice, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
}

std::unique_ptr<NotchContentView> make(NotchLayoutModel& model, NotchViewModel& view, Clock& clock,
    NotchContentView::CanvasFactory canvas, const ReduceMotion* reduceMotion)
{
    // The setting may be null or be destroyed before the view; reduced() then answers false.
    QPointer<const ReduceMotion> motion(reduceMotion);
    auto reduced = [motion] { return motion && motion->enabled(); };
    // A grid canvas is made anew each time the grid comes back: it starts with the setting of then.
    NotchContentView::CanvasFactory grid
        = [inner = canvas ? std::move(canvas) : canvasFactory(clock), reduced](NotchLayoutModel& m, NotchViewModel& v) {
              std::unique_ptr<QWidget> made = inner(m, v);
              // A factory passed in by the caller may make another kind of widget: the cast gives
              // null and the widget is returned as it is.
              if (auto* widgetCanvas = qobject_cast<NotchWidgetCanvas*>(made.get()))
                  widgetCanvas->setReduceMotion(reduced());
              return made;
          };
    auto content = std::make_unique<NotchContentView>(&model, &view, std::move(grid));
    content->setReduceMotion(reduced());
    if (motion) {
        NotchContentView* target = content.get();
        // With the view as context object the connection ends with it, so the raw pointer in the
        // handler cannot dangle.
        QObject::connect(motion, &ReduceMotion::enabledChanged, target, [target](bool enabled) {
            target->setReduceMotion(enabled);
            for (auto* widgetCanvas : target->findChildren<NotchWidgetCanvas*>())
                widgetCanvas->setReduceMotion(enabled);
        });
    }
    // The builder may run long after make() has returned; if either model is gone by then, the
    // footer stays empty.
    QPointer<NotchViewModel> weakView(&view);
    QPointer<NotchLayoutModel> weakModel(&model);
    content->setGridFooterBuilder([weakView, weakModel](QWidget& footer) {
        if (weakView && weakModel)
            fillGridFooter(footer, *weakView, *weakModel);
    });
    return content;
}

} // namespace bl::PanelContent
