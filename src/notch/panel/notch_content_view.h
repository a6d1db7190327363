#pragma once

#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"
#include "notch/panel/notch_content_sizes.h"
#include "notch/panel/panel_backdrop.h"

#include <QPainterPath>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>

namespace bl {

class DropBannerView;
class MotionAnimation;
class NotchHeaderView;

// The root view of the notch panel. For the presentation it draws the notch-shaped backdrop, the
// unread dot, the drop banner, or the expanded panel with its header and one of five bodies, and
// reports the panel's size to the view model. Sizes change in the models at once; this view animates
// what it shows towards them. Bodies live as long as their kind is shown, so their own state (a
// search text, a scroll position) survives refreshes.
class NotchContentView : public QWidget {
    Q_OBJECT

public:
    using BodyKind = NotchContent::BodyKind;
    // Builds the widget grid's canvas; the content view owns what it returns.
    using CanvasFactory = std::function<std::unique_ptr<QWidget>(NotchLayoutModel& model, NotchViewModel& view)>;

    // What is drawn now: the animated values on their way to the models' values.
    struct Presented {
        QSizeF size; // the presentation's size, shoulders excluded
        double shoulder = 0;
        double corner = 0;
        double backdropOpacity = 0;
        double expanded = 0; // the expanded layer's presence, 0…1
        double banner = 0; // the banner's drop, 0 (in the notch) … 1 (in place)
        double unreadDot = 0; // the dot's opacity

        bool operator==(const Presented&) const = default;
        static Presented interpolated(const Presented& from, const Presented& to, double progress);
    };

    NotchContentView(
        NotchLayoutModel* model, NotchViewModel* view, CanvasFactory canvas = {}, QWidget* parent = nullptr);
    ~NotchContentView() override;

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);
    // Without a compositor the backdrop is opaque.
    void setComposited(bool composited);

    const BodyKind& bodyKind() const { return m_shownKind; }
    // The body's own widget (the pane, prompt or canvas), none outside the expanded panel.
    QWidget* body() const;
    // The replaced body's slot while it fades out behind the new one; none once it is gone.
    QWidget* leavingBody() const { return m_leavingBody; }
    NotchHeaderView* header() const { return m_header; }
    DropBannerView* banner() const { return m_banner; }
    // Where the grid's footer (rows grabber and update notice) goes.
    QWidget* gridFooter() const;
    // Fills every grid footer the view makes, the present one at once. The footer comes and goes
    // with the grid body.
    using FooterBuilder = std::function<void(QWidget& footer)>;
    void setGridFooterBuilder(FooterBuilder builder);

    const Presented& presented() const { return m_presented; }
    const Presented& target() const { return m_target; }
    // The panel's rect in this view, as drawn now.
    QRectF panelRect() const;
    MotionAnimation* presentationAnimation() const { return m_animation; }
    MotionAnimation* bannerAnimation() const { return m_bannerAnimation; }
    // Brings a new body in and takes the replaced one out.
    MotionAnimation* bodyAnimation() const { return m_bodyAnimation; }
    // Jumps every running animation of the view and its children to its end.
    void finishAnimations();

    // What the view draws now, in its coordinates: the notch outline, the banner and the unread dot.
    QPainterPath visibleOutline() const;

signals:
    // The visible outline changed (once per animation frame at most).
    void visibleOutlineChanged(const QPainterPath& outline);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void syncBody(const BodyKind& kind);
    void syncBanner();
    void syncInteracting();
    void reportSize();
    void reportOutline();
    void applyPresented();
    void placeExpanded();
    void placeBody();
    void letBodyLeave();
    void syncUnderlay();
    Presented targetFor(const NotchContent::Inputs& in) const;
    QRectF backdropRect() const;
    QRectF unreadDotRect() const;
    std::unique_ptr<QWidget> makeBody(const BodyKind& kind);
    void updateConfigurePane();

    QPointer<NotchLayoutModel> m_model;
    QPointer<NotchViewModel> m_view;
    CanvasFactory m_canvasFactory;
    FooterBuilder m_footerBuilder;
    QPainterPath m_reportedOutline;
    bool m_reduceMotion = false;
    bool m_composited = true;

    NotchContent::Inputs m_inputs;
    BodyKind m_shownKind;
    Presented m_presented;
    Presented m_from;
    Presented m_target;
    MotionAnimation* m_animation;
    double m_bannerOpenness = 0;
    MotionAnimation* m_bannerAnimation;
    double m_bodyFade = 1;
    MotionAnimation* m_bodyAnimation;

    QWidget* m_expanded; // clips the expanded content to the panel as drawn
    QWidget* m_expandedContent; // laid out at the expanded size
    NotchHeaderView* m_header;
    QWidget* m_bodyHost = nullptr; // the current body, with its paddings
    QPointer<QWidget> m_leavingBody; // the body being replaced, fading out
    double m_leavingFrom = 1; // its opacity when it began to leave
    double m_leavingLeft = 0; // its left edge from the panel's centre line
    QWidget* m_bodyWidget = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_bannerLayer;
    DropBannerView* m_banner;
    PanelBackdrop m_backdrop;
    PanelBackdrop::Look m_underlayLook; // what the grid's underlay shows, over what
    QRect m_underlayArea;
};

} // namespace bl
