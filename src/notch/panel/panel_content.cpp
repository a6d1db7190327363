/*
 * Assembles the panel's content view from a grid canvas factory, a footer builder and the reduced
 * motion setting. make() wraps the factory so that a new canvas starts with the current setting,
 * while a signal connection updates the canvases that already exist. The factory and the builder
 * are stored callbacks, so what they capture has to be valid whenever they run.
 */
#include "notch/panel/panel_content.h"

#include "notch/canvas/rows_grabber.h"
#include "notch/canvas/widget_canvas.h"
#include "platform/reduce_motion.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>

namespace bl::PanelContent {

// The clock is captured by reference and must outlive the factory and its copies. The pool is held
// weakly: once it is destroyed, new canvases get a null pool.
NotchContentView::CanvasFactory canvasFactory(Clock& clock, QThreadPool* workers)
{
    return [&clock, workers = QPointer<QThreadPool>(workers)](
               NotchLayoutModel& model, NotchViewModel& view) -> std::unique_ptr<QWidget> {
        return std::make_unique<NotchWidgetCanvas>(&view, &model, clock, nullptr, workers.data());
    };
}

namespace {

    // Keeps the grabber over the whole strip and `hitExtension` below it (the part below is cut off
    // where the panel ends).
    class GrabberPlacement : public QObject {
    public:
        GrabberPlacement(QWidget* footer, RowsGrabber* grabber)
            : QObject(footer)
            , m_grabber(grabber)
        {
            footer->installEventFilter(this);
            // The filter only hears of later resizes, so the current size is applied here.
            place(*footer);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize)
                place(*static_cast<QWidget*>(watched));
            // The event is passed on, so the footer still handles its own resize.
            return false;
        }

    private:
        void place(const QWidget& footer)
        {
            if (m_grabber)
                m_grabber->setGeometry(0, 0, footer.width(), footer.height() + int(RowsGrabberMetrics::hitExtension));
        }

        QPointer<RowsGrabber> m_grabber;
    };

} // namespace

// Expects a footer without a layout, since it installs one. The grabber stays out of that layout,
// which would otherwise give it a place beside the notice instead of under it.
void fillGridFooter(QWidget& footer, NotchViewModel& view, NotchLayoutModel& model)
{
    // The notice is made last so it lies over the grabber's trailing end.
    auto* grabber = new RowsGrabber(&view, &model, &footer);
    grabber->setObjectName(QStringLiteral("rowsGrabber"));
    new GrabberPlacement(&footer, grabber);
    auto* layout = new QHBoxLayout(&footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    auto* notice = new UpdateNotice(&view, &footer);
    notice->setObjectName(QStringLiteral("updateNotice"));
    layout->addWidget(notice, 0, Qt::AlignVCenter);
}

std::unique_ptr<NotchContentView> make(NotchLayoutModel& model, NotchViewModel& view, Clock& clock,
    NotchContentView::CanvasFactory canvas, const ReduceMotion* reduceMotion, QThreadPool* workers)
{
    QPointer<const ReduceMotion> motion(reduceMotion);
    // Reads the setting at each call; without one, or once it is destroyed, motion is not reduced.
    auto reduced = [motion] { return motion && motion->enabled(); };
    // A grid canvas is made anew each time the grid comes back: it starts with the setting of then.
    NotchContentView::CanvasFactory grid = [inner = canvas ? std::move(canvas) : canvasFactory(clock, workers),
                                               reduced](NotchLayoutModel& m, NotchViewModel& v) {
        std::unique_ptr<QWidget> made = inner(m, v);
        // A caller's factory may return another kind of widget, which is passed through untouched.
        if (auto* widgetCanvas = qobject_cast<NotchWidgetCanvas*>(made.get()))
            widgetCanvas->setReduceMotion(reduced());
        return made;
    };
    auto content = std::make_unique<NotchContentView>(&model, &view, std::move(grid));
    content->setReduceMotion(reduced());
    if (motion) {
        NotchContentView* target = content.get();
        // The view is the connection's context, so the connection ends with it and the raw pointer
        // is not used afterwards.
        QObject::connect(motion, &ReduceMotion::enabledChanged, target, [target](bool enabled) {
            target->setReduceMotion(enabled);
            for (auto* widgetCanvas : target->findChildren<NotchWidgetCanvas*>())
                widgetCanvas->setReduceMotion(enabled);
        });
    }
    QPointer<NotchViewModel> weakView(&view);
    QPointer<NotchLayoutModel> weakModel(&model);
    // If either model is gone when a footer is built, the footer is left empty.
    content->setGridFooterBuilder([weakView, weakModel](QWidget& footer) {
        if (weakView && weakModel)
            fillGridFooter(footer, *weakView, *weakModel);
    });
    return content;
}

} // namespace bl::PanelContent
