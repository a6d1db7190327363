/*
 * Keeps the panel on screen in step with the two models. Most model signals lead to sync, which
 * gathers the inputs, swaps the body if it changed, reports the final size and computes a target
 * look; an animation then moves the presented look towards it, and each tick lays out the
 * children, repaints and reports the outline. The body's cross-fade and the banner's opening run
 * on animations of their own. Layout reads two sources: the inputs for final sizes and the
 * presented look for what is visible now.
 */
#include "notch/panel/notch_content_view.h"

#include "core/logic/app_catalog.h"
#include "notch/canvas/grid_edge_softening.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/panel/configure_pane.h"
#include "notch/panel/drop_banner.h"
#include "notch/panel/hello_mark.h"
#include "notch/panel/notch_header.h"
#include "notch/panel/notch_shape.h"
#include "notch/panel/panel_controls.h"
#include "notch/panel/signed_out_prompt.h"
#include "platform/gui/surface_look.h"
#include "platform/motion.h"
#include "tiles/theme.h"

#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace bl {

namespace {

    using Kind = NotchContent::BodyKind::Kind;

    constexpr double bodyInset = 8;
    constexpr double unreadDotSide = 4;

    // t is not clamped: a curve value past 1 carries the result past b, so opacities that need it
    // are clamped where they are used.
    double mix(double a, double b, double t) { return a + (b - a) * t; }

    // Two configure bodies of the same widget id keep one pane.
    bool sameBody(const NotchContent::BodyKind& a, const NotchContent::BodyKind& b)
    {
        if (a.kind != b.kind)
            return false;
        // Comparing whole widgets would rebuild the pane on each edit it makes itself, such as a
        // new size.
        return a.kind != Kind::configure || (a.widget && b.widget && a.widget->id == b.widget->id);
    }

    // The application's pane, or an empty one while it has set no factory.
    template <class Factory, class... Args> std::unique_ptr<QWidget> built(const Factory& factory, const Args&... args)
    {
        return factory ? factory(args...) : std::make_unique<QWidget>();
    }

} // namespace

NotchContentView::Presented NotchContentView::Presented::interpolated(
    const Presented& from, const Presented& to, double t)
{
    return { QSizeF(mix(from.size.width(), to.size.width(), t), mix(from.size.height(), to.size.height(), t)),
        mix(from.shoulder, to.shoulder, t), mix(from.corner, to.corner, t),
        mix(from.backdropOpacity, to.backdropOpacity, t), mix(from.expanded, to.expanded, t),
        mix(from.banner, to.banner, t), mix(from.unreadDot, to.unreadDot, t) };
}

NotchContentView::NotchContentView(NotchLayoutModel* model, NotchViewModel* view, CanvasFactory canvas, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_view(view)
    , m_canvasFactory(std::move(canvas))
    , m_animation(new MotionAnimation(this))
    , m_bannerAnimation(new MotionAnimation(this))
    , m_bodyAnimation(new MotionAnimation(Motion::spring(0.28, 0.85), this))
    , m_expanded(new QWidget(this))
    , m_expandedContent(new QWidget(m_expanded))
    , m_header(new NotchHeaderView(view, model, m_expandedContent))
    , m_bannerLayer(new QWidget(this))
    , m_banner(new DropBannerView(m_bannerLayer))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The panel is dark whatever the desktop's scheme: so are its menus, lists and scroll bars.
    SurfaceLook::follow(this, NotchTheme::surfaceColours());
    // placeExpanded casts this effect back without a check, so it must remain a TransitionEffect
    // for as long as m_expanded lives.
    m_expanded->setGraphicsEffect(new TransitionEffect(false, m_expanded));
    m_expanded->graphicsEffect()->setEnabled(false);

    // Runs as a plain fraction; the start and end looks live in m_from and m_target, so the target
    // can change during a run.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_presented = Presented::interpolated(m_from, m_target, value.toDouble());
        applyPresented();
    });
    connect(m_bannerAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_bannerOpenness = value.toDouble();
        syncBanner();
        reportOutline();
    });
    m_bodyAnimation->setStartValue(0.0);
    m_bodyAnimation->setEndValue(1.0);
    connect(m_bodyAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_bodyFade = value.toDouble();
        placeBody();
        if (m_bodyHost)
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_bodyHost->graphicsEffect())) {
                effect->setOpacity(std::clamp(m_bodyFade, 0.0, 1.0));
                // Once the fade is in, the effect goes off, so the body is drawn straight into the
                // window again, which the grid's underlay requires.
                effect->setEnabled(m_bodyFade < 1);
            }
        if (m_leavingBody)
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_leavingBody->graphicsEffect())) {
                effect->setEnabled(true);
                // Scaled by the opacity it had when it left: from 0.6, half way through the new
                // fade, it stands at 0.3.
                effect->setOpacity(std::clamp(m_leavingFrom * (1 - m_bodyFade), 0.0, 1.0));
            }
    });
    // The body that left is gone once the new one is in.
    connect(m_bodyAnimation, &QAbstractAnimation::finished, this, [this] {
        delete m_leavingBody.data();
        // After the delete, because a leaving body blocks the underlay.
        syncUnderlay();
    });
    // The last tick still counts as running, so the underlay can come back only now.
    connect(m_animation, &QAbstractAnimation::finished, this, &NotchContentView::syncUnderlay);
    connect(m_banner, &QAbstractButton::clicked, this, [this] {
        if (m_view)
            emit m_view->bannerTapped();
    });

    for (auto signal : { &NotchViewModel::presentationChanged, &NotchViewModel::geometryChanged,
             &NotchViewModel::inputsChanged, &NotchViewModel::tileDataChanged, &NotchViewModel::isBrowsingChanged,
             &NotchViewModel::isShowingAlertsChanged, &NotchViewModel::configuringIDChanged,
             &NotchViewModel::configureContentHeightChanged, &NotchViewModel::bannerAlertChanged })
        connect(view, signal, this, &NotchContentView::sync);
    connect(view, &NotchViewModel::bannerIsOpenChanged, this, [this] {
        if (!m_view)
            return;
        // Starts from the openness now on screen, so a banner told to close at 0.4 goes from 0.4
        // to 0 without a jump. The panel's size isn't touched, as bannerSize already leaves room
        // for the open banner.
        m_bannerAnimation->stop();
        m_bannerAnimation->setAnimation(NotchMotion::bannerOpen(m_reduceMotion));
        m_bannerAnimation->setStartValue(m_bannerOpenness);
        m_bannerAnimation->setEndValue(m_view->bannerIsOpen() ? 1.0 : 0.0);
        m_bannerAnimation->start();
    });
    for (auto signal : { &NotchLayoutModel::layoutChanged, &NotchLayoutModel::rowsDuringDragChanged,
             &NotchLayoutModel::previewChanged })
        connect(model, signal, this, &NotchContentView::sync);
    connect(model, &NotchLayoutModel::draggingIDChanged, this, &NotchContentView::syncInteracting);
    connect(model, &NotchLayoutModel::resizingIDChanged, this, &NotchContentView::syncInteracting);

    // The first state is shown without animation. The inputs and the presented look must be set
    // before syncBody, which places the body and checks the underlay from them.
    m_bannerOpenness = view->bannerIsOpen() ? 1 : 0;
    m_inputs = NotchContent::inputs(*view, *model);
    m_target = m_presented = targetFor(m_inputs);
    syncBody(m_inputs.body);
    reportSize();
    applyPresented();
}

NotchContentView::~NotchContentView() = default;

void NotchContentView::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    // Reaches the marks that already exist; makeBody passes the setting to later ones.
    for (auto* mark : findChildren<HelloMarkWidget*>())
        mark->setReduceMotion(reduceMotion);
}

void NotchContentView::setComposited(bool composited)
{
    // The flag is part of the backdrop's look, which both the painting and the grid's underlay
    // use.
    m_composited = composited;
    update();
    syncUnderlay();
}

QWidget* NotchContentView::body() const { return m_bodyWidget; }

QWidget* NotchContentView::gridFooter() const { return m_footer; }

void NotchContentView::setGridFooterBuilder(FooterBuilder builder)
{
    m_footerBuilder = std::move(builder);
    if (m_footer && m_footerBuilder)
        m_footerBuilder(*m_footer);
}

NotchContentView::Presented NotchContentView::targetFor(const NotchContent::Inputs& in) const
{
    const NotchPresentation p = in.presentation;
    Presented out;
    out.size = NotchContent::presentationSize(in);
    out.shoulder = NotchContent::shoulderWidth(p);
    out.corner = NotchContent::cornerRadius(p, in.geometry.hasNotch);
    out.backdropOpacity = NotchContent::backdropOpacity(p, in.geometry.hasNotch);
    out.expanded = p == NotchPresentation::expanded ? 1 : 0;
    out.banner = p == NotchPresentation::banner ? 1 : 0;
    const bool dot
        = m_view && NotchContent::showsUnreadDot(p, m_view->inputs().unreadAlertCount, m_view->inputs().isSignedIn);
    out.unreadDot = dot ? 1 : 0;
    return out;
}

void NotchContentView::sync()
{
    if (!m_view || !m_model)
        return;
    // Copied before the overwrite, as the choice of curve compares old and new.
    const NotchContent::Inputs previous = m_inputs;
    m_inputs = NotchContent::inputs(*m_view, *m_model);
    const Presented target = targetFor(m_inputs);
    syncBody(m_inputs.body);
    reportSize();
    if (!(target == m_target)) {
        std::optional<Animation> curve;
        if (m_inputs.presentation != previous.presentation) {
            const bool opening = m_inputs.presentation == NotchPresentation::expanded
                || m_inputs.presentation == NotchPresentation::banner;
            curve = opening ? NotchMotion::expand(m_reduceMotion) : NotchMotion::collapse(m_reduceMotion);
        } else if (!(m_inputs.body == previous.body)) {
            // The same spring as the body's fade, so panel and body move together.
            curve = Motion::spring(0.28, 0.85);
        }
        m_target = target;
        if (curve) {
            // Begins from the look on screen, not from the old target, so an interrupted move
            // turns round without a jump.
            m_from = m_presented;
            m_animation->stop();
            m_animation->setAnimation(*curve);
            // While the animation runs nothing is set here: m_target has already moved, and the
            // next tick steers towards it.
            m_animation->start();
        } else if (m_animation->state() != QAbstractAnimation::Running) {
            // A rows drag or a new configurator height: the panel follows at once.
            m_presented = target;
        }
    }
    // Runs even when the body stays, since tile data and the widget's fields may have changed.
    updateConfigurePane();
    syncBanner();
    applyPresented();
}

void NotchContentView::reportSize()
{
    // The models' size, not the animated one: the controller hears of each change once.
    if (m_view)
        m_view->setVisiblePanelSize(NotchContent::panelSize(m_inputs));
}

void NotchContentView::syncInteracting()
{
    if (m_view && m_model)
        m_view->setIsInteracting(m_model->draggingID().has_value() || m_model->resizingID().has_value());
}

// Builds a fresh widget for a body; the caller takes ownership. The configure kind must carry a
// widget, which is read here without a check.
std::unique_ptr<QWidget> NotchContentView::makeBody(const BodyKind& kind)
{
    NotchViewModel* view = m_view;
    NotchLayoutModel* model = m_model;
    switch (kind.kind) {
    case Kind::signedOut: {
        // The callbacks hold guarded pointers, so a click after the view model is gone does
        // nothing.
        QPointer<NotchViewModel> v(view);
        auto prompt = std::make_unique<SignedOutNotch>(
            [v] {
                if (v)
                    ask(v->requests().signIn);
            },
            [v] {
                if (v)
                    ask(v->requests().cancelSignIn);
            },
            [v] {
                if (v)
                    emit v->closeRequested();
            });
        prompt->setSigningIn(view->inputs().isSigningIn);
        prompt->setUnopenedPage(view->inputs().unopenedSignInPage);
        // Set before the prompt is shown, as the mark reads it in its show event.
        prompt->mark()->setReduceMotion(m_reduceMotion);
        return prompt;
    }
    case Kind::browser:
        return built(view->paneFactories().browserPanel);
    case Kind::alerts:
        return built(view->paneFactories().alertCentrePanel);
    case Kind::configure: {
        const QString id = kind.widget->id;
        QPointer<NotchLayoutModel> m(model);
        QPointer<NotchViewModel> v(view);
        auto pane = std::make_unique<WidgetConfigurePane>(
            built(view->paneFactories().configuratorPanel, *kind.widget), [m, v](WidgetSize size) {
                if (!m || !v)
                    return;
                // Looked up again at each call, so the size goes into the widget as the layout
                // holds it now, not into the copy the pane was built from; if no widget is being
                // configured, nothing is replaced.
                auto widget = NotchContent::configuringWidget(v->configuringID(), m->layout());
                if (!widget)
                    return;
                widget->size = size;
                m->replaceWidget(*widget);
            });
        // The height goes through the view model, whose change signal brings it back through sync
        // as a new panel height.
        connect(pane.get(), &WidgetConfigurePane::contentHeightReported, this, [this](double height) {
            if (m_view)
                m_view->setConfigureContentHeight(height);
        });
        return pane;
    }
    case Kind::grid:
        if (m_canvasFactory)
            return m_canvasFactory(*model, *view);
        return std::make_unique<QWidget>();
    }
    return std::make_unique<QWidget>();
}

void NotchContentView::syncBody(const BodyKind& kind)
{
    // The same body keeps its widget and so its state. The kind is still stored, because the
    // widget's fields may differ under the same id.
    if (m_bodyHost && sameBody(kind, m_shownKind)) {
        m_shownKind = kind;
        if (auto* prompt = qobject_cast<SignedOutNotch*>(m_bodyWidget)) {
            prompt->setSigningIn(m_view->inputs().isSigningIn);
            prompt->setUnopenedPage(m_view->inputs().unopenedSignInPage);
        }
        placeBody();
        return;
    }
    // Asked first, as letBodyLeave clears the host.
    const bool replacing = m_bodyHost != nullptr;
    letBodyLeave();
    m_shownKind = kind;
    m_bodyHost = new QWidget(m_expandedContent);
    // The effect sits on the host, so the body and its footer fade as one.
    m_bodyHost->setGraphicsEffect(new QGraphicsOpacityEffect(m_bodyHost));
    std::unique_ptr<QWidget> content = makeBody(kind);
    // If no widget comes back, an empty one keeps m_bodyWidget set for the code that uses it
    // unchecked.
    m_bodyWidget = content ? content.release() : new QWidget;
    m_bodyWidget->setParent(m_bodyHost);
    m_footer = nullptr;
    if (kind.kind == Kind::grid) {
        const double footer = NotchContent::gridFooterHeight(m_inputs.hasUpdate);
        softenBottomEdge(m_bodyWidget, footer);
        m_footer = new QWidget(m_bodyHost);
        m_footer->setObjectName(QStringLiteral("gridFooter"));
        if (m_footerBuilder)
            m_footerBuilder(*m_footer);
    }
    m_bodyWidget->show();
    m_bodyHost->show();
    // The first body appears at once; a replacement starts at 0. placeBody reads this value for
    // the slide, so it is set beforehand.
    m_bodyFade = replacing ? 0 : 1;
    placeBody();
    // stop() sends no finished signal, so the body that has just begun to leave isn't deleted
    // here.
    m_bodyAnimation->stop();
    m_bodyHost->graphicsEffect()->setEnabled(m_bodyFade < 1);
    static_cast<QGraphicsOpacityEffect*>(m_bodyHost->graphicsEffect())->setOpacity(m_bodyFade);
    if (replacing)
        m_bodyAnimation->start();
}

void NotchContentView::letBodyLeave()
{
    // Only one body leaves at a time: one still leaving goes at once.
    if (m_leavingBody) {
        // deleteLater frees it only when the event loop gets to it, so it is hidden now.
        m_leavingBody->hide();
        m_leavingBody->deleteLater();
    }
    m_leavingBody = m_bodyHost;
    m_bodyHost = nullptr;
    if (!m_leavingBody)
        return;
    // It fades through an effect, which draws it offscreen: over the panel, not over its own copy.
    if (auto* canvas = qobject_cast<NotchWidgetCanvas*>(m_bodyWidget))
        canvas->setUnderlay({});
    // It fades where it stands (every body leaves with a fade), taking no more input and reporting
    // nothing more. It moves out of the content, which takes the new body's size at once and would
    // cut it, and stays centred in the panel as the content was.
    const QPoint at = m_leavingBody->mapTo(m_expanded, QPoint(0, 0));
    // The distance from the panel's centre, which placeExpanded adds back at each new width. At x
    // = 0 in a panel 680 wide it is -340; at 844 wide the body then stands at 422 - 340 = 82.
    m_leavingLeft = at.x() - m_expanded->width() / 2.0;
    // setParent hides the widget, hence the show below, and changes what its position refers to,
    // hence the mapping above.
    m_leavingBody->setParent(m_expanded);
    m_leavingBody->move(at);
    m_leavingBody->stackUnder(m_expandedContent);
    m_leavingBody->show();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_leavingBody->graphicsEffect());
    // A body that leaves while still fading in starts from its current opacity; a disabled effect
    // means it was fully visible.
    m_leavingFrom = effect && effect->isEnabled() ? effect->opacity() : 1.0;
    m_leavingBody->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_leavingBody->setEnabled(false);
    // m_bodyWidget still points at the old body, whose height reports must no longer reach the
    // view.
    if (m_bodyWidget)
        m_bodyWidget->disconnect(this);
}

void NotchContentView::updateConfigurePane()
{
    auto* pane = qobject_cast<WidgetConfigurePane*>(m_bodyWidget);
    if (!pane || !m_shownKind.widget || !m_view)
        return;
    const NotchWidget& widget = *m_shownKind.widget;
    const NotchViewModel& v = *m_view;
    const MetricApp app = AppCatalog::app(widget.appId, v.tileData().appOverrides);
    const TileState state = v.tileData().states.value(widget.id, TileState::loading());
    std::optional<QString> connection;
    if (widget.integrationId && v.tileData().connectionNames.contains(*widget.integrationId))
        connection = v.tileData().connectionNames.value(*widget.integrationId);
    const auto key = widget.metricKey();
    pane->setTile(widget, app, state, connection, key && v.tileData().timeWindowedMetrics.contains(*key));
}

void NotchContentView::placeBody()
{
    if (!m_bodyHost)
        return;
    // The final size, not the animated one: the body is laid out for the open panel and doesn't
    // reflow while the panel grows.
    const QSizeF expanded = NotchContent::expandedPanelSize(m_inputs);
    const double header = NotchContent::headerHeight(m_inputs.geometry);
    const double width = expanded.width();
    const double slot = NotchContent::bodyHeight(
        m_shownKind, m_inputs.configureContentHeight, m_inputs.displayedRows, m_inputs.hasUpdate);
    // The browser, the alert centre and the configure pane come in from the trailing edge.
    const bool slides
        = m_shownKind.kind == Kind::browser || m_shownKind.kind == Kind::alerts || m_shownKind.kind == Kind::configure;
    // With a width of 844 and a fade of 0.25 the host stands 633 to the right; at 1 it is in
    // place.
    const double shift = slides ? (1 - m_bodyFade) * width : 0;
    m_bodyHost->setGeometry(QRectF(shift, header, width, slot).toAlignedRect());
    const double inner = width - 2 * bodyInset;
    QRectF content;
    switch (m_shownKind.kind) {
    case Kind::signedOut:
    case Kind::configure:
    case Kind::alerts: {
        // Alerts use a fixed 440, which leaves 424 inside the insets. For the configure body the
        // insets take back the 16 that bodyHeight added: 316 becomes 300.
        const double framed = m_shownKind.kind == Kind::alerts ? 440 : slot;
        content = QRectF(bodyInset, bodyInset, inner, framed - 2 * bodyInset);
        break;
    }
    case Kind::browser:
        content = QRectF(bodyInset, bodyInset, inner, 440);
        break;
    case Kind::grid: {
        const double footer = NotchContent::gridFooterHeight(m_inputs.hasUpdate);
        // Two rows without an update: 228 - 8 - 22 leaves 198 for the grid, with the footer in the
        // 22 below.
        content = QRectF(bodyInset, bodyInset, inner, slot - bodyInset - footer);
        if (m_footer)
            m_footer->setGeometry(QRectF(bodyInset, slot - footer, inner, footer).toRect());
        softenBottomEdge(m_bodyWidget, footer);
        break;
    }
    }
    m_bodyWidget->setGeometry(content.toRect());
    syncUnderlay();
}

void NotchContentView::syncUnderlay()
{
    auto* canvas = qobject_cast<NotchWidgetCanvas*>(m_bodyWidget);
    if (!canvas)
        return;
    // The grid lays the panel's pixels under its tiles itself only while they hold still, at a
    // whole scale, and while it is drawn straight into the window: a fade or the panel's
    // transition draws it offscreen, where they would be laid down twice.
    const PanelBackdrop::Look look { backdropRect(), NotchShape { m_presented.shoulder, m_presented.corner },
        m_presented.backdropOpacity, m_composited };
    const qreal scale = devicePixelRatioF();
    const bool direct = canvas->isVisibleTo(this) && !m_expanded->graphicsEffect()->isEnabled() && m_bodyHost
        && !(m_bodyHost->graphicsEffect() && m_bodyHost->graphicsEffect()->isEnabled()) && !m_leavingBody
        && m_animation->state() != QAbstractAnimation::Running && scale == std::round(scale);
    if (!direct) {
        canvas->setUnderlay({});
        return;
    }
    const QRect area(canvas->mapTo(this, QPoint(0, 0)), canvas->size());
    // The pixels are made again only when the look, the place or the scale changed, or when the
    // canvas holds none.
    if (canvas->underlay().isNull() || look != m_underlayLook || area != m_underlayArea
        || canvas->underlay().devicePixelRatio() != scale) {
        m_underlayLook = look;
        m_underlayArea = area;
        canvas->setUnderlay(m_backdrop.pixels(look, area, scale));
    }
}

void NotchContentView::syncBanner()
{
    // The alert is dereferenced below, so this test must come first. The threshold hides a banner
    // that has all but gone.
    const bool shows = m_view && m_view->bannerAlert() && m_presented.banner > 0.001;
    m_bannerLayer->setVisible(shows);
    if (!shows)
        return;
    const QSizeF collapsed = NotchContent::collapsedSize(m_inputs.geometry);
    const QRectF panel = panelRect();
    // The layer has the panel's bounds, and Qt clips a child to its parent, so the banner is cut
    // at the panel's edge.
    m_bannerLayer->setGeometry(panel.toAlignedRect());
    m_banner->setAlert(*m_view->bannerAlert());
    m_banner->setOpenness(m_bannerOpenness);
    const QSizeF size = NotchDropBanner::size(m_bannerOpenness);
    // Slides the banner down as it appears. Under a 32-high notch, at 0 the drop is -44 and the
    // top is 0; at 1 the top is 44, which is 12 below the notch.
    const double drop = -(NotchBannerMetrics::closedSize + NotchBannerMetrics::notchGap) * (1 - m_presented.banner);
    const double top = collapsed.height() + NotchBannerMetrics::notchGap + drop;
    m_banner->setGeometry(
        QRectF((m_bannerLayer->width() - size.width()) / 2, top, size.width(), size.height()).toAlignedRect());
}

QRectF NotchContentView::panelRect() const
{
    // The presented size leaves out the shoulders, so they are added here on either side, and the
    // panel hangs centred from the top edge.
    const double width = m_presented.size.width() + 2 * m_presented.shoulder;
    return { (this->width() - width) / 2, 0, width, m_presented.size.height() };
}

void NotchContentView::placeExpanded()
{
    const QSizeF expanded = NotchContent::expandedPanelSize(m_inputs);
    m_expandedContent->setGeometry(0, 0, qCeil(expanded.width()), qCeil(expanded.height()));
    m_header->setGeometry(0, 0, qCeil(expanded.width()), qRound(NotchContent::headerHeight(m_inputs.geometry)));
    const QRectF panel = panelRect();
    const QRectF inner = panel.adjusted(m_presented.shoulder, 0, -m_presented.shoulder, 0);
    m_expanded->setGeometry(inner.toAlignedRect());
    // The content stays centred while the panel around it grows.
    m_expandedContent->move(qRound((inner.width() - expanded.width()) / 2), 0);
    if (m_leavingBody)
        m_leavingBody->move(qRound(m_expanded->width() / 2.0 + m_leavingLeft), m_leavingBody->y());
    static_cast<TransitionEffect*>(m_expanded->graphicsEffect())
        ->set(NotchMotion::panelTransition(m_reduceMotion), m_presented.expanded);
    m_expanded->setVisible(m_presented.expanded > 0.001);
}

void NotchContentView::applyPresented()
{
    // Order matters: the body's underlay maps the canvas through the expanded panel's position,
    // and the outline reads the banner's geometry.
    placeExpanded();
    placeBody();
    syncBanner();
    update();
    reportOutline();
}

void NotchContentView::reportOutline()
{
    const QPainterPath outline = visibleOutline();
    // Ticks that leave the outline as it was send nothing.
    if (outline != m_reportedOutline) {
        m_reportedOutline = outline;
        emit visibleOutlineChanged(outline);
    }
}

void NotchContentView::finishAnimations()
{
    // The header's and the bodies' own animations too; a looping spinner has no end. Ending one
    // can delete others (a body that left takes its own with it).
    const QList<MotionAnimation*> animations = findChildren<MotionAnimation*>();
    QList<QPointer<MotionAnimation>> guarded(animations.begin(), animations.end());
    // Moving to the end time runs the same value and finished handlers as a natural end, while
    // stop() would leave things half way. An endless animation has a loop count of -1 and is
    // passed over.
    for (const QPointer<MotionAnimation>& animation : guarded)
        if (animation && animation->state() == QAbstractAnimation::Running && animation->loopCount() > 0)
            animation->setCurrentTime(animation->duration());
}

void NotchContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyPresented();
}

QRectF NotchContentView::backdropRect() const
{
    const QRectF panel = panelRect();
    // A banner's panel also covers the area below the notch; only the collapsed shape at the top
    // gets a backdrop.
    if (m_inputs.presentation != NotchPresentation::banner)
        return panel;
    const QSizeF collapsed = NotchContent::collapsedSize(m_inputs.geometry);
    return { panel.center().x() - collapsed.width() / 2, 0, collapsed.width(), collapsed.height() };
}

QRectF NotchContentView::unreadDotRect() const
{
    const QRectF panel = panelRect();
    const double trailing = m_inputs.geometry.hasNotch ? 6 : 4;
    // With a notch and a right edge at 300, the dot spans 290 to 294.
    return { panel.right() - trailing - unreadDotSide, panel.center().y() - unreadDotSide / 2, unreadDotSide,
        unreadDotSide };
}

QPainterPath NotchContentView::visibleOutline() const
{
    QPainterPath outline;
    const QRectF backdrop = backdropRect();
    if (!backdrop.isEmpty())
        outline = NotchShape { m_presented.shoulder, m_presented.corner }.path(backdrop);
    if (m_bannerLayer->isVisible()) {
        // The banner as it is drawn at its current openness, cut to its layer as its drawing is.
        const QRectF banner = QRectF(m_banner->geometry()).translated(m_bannerLayer->pos());
        QPainterPath layer;
        layer.addRect(QRectF(m_bannerLayer->geometry()));
        // Half the shorter side gives a circle when closed (32 / 2 = 16) and a pill when open (54
        // / 2 = 27).
        outline |= RoundedShape::path(banner, std::min(banner.width(), banner.height()) / 2) & layer;
    }
    if (m_presented.unreadDot > 0) {
        QPainterPath dot;
        dot.addEllipse(unreadDotRect());
        outline |= dot;
    }
    return outline.simplified();
}

void NotchContentView::paintEvent(QPaintEvent* event)
{
    if (!m_view)
        return;
    QPainter p(this);
    const NotchShape shape { m_presented.shoulder, m_presented.corner };
    // The same look as in syncUnderlay, so the pixels the grid lays under its tiles match what is
    // painted here.
    m_backdrop.paint(p, event->region(), { backdropRect(), shape, m_presented.backdropOpacity, m_composited }, rect(),
        devicePixelRatioF());
    p.setRenderHint(QPainter::Antialiasing);
    if (m_presented.unreadDot > 0) {
        const QRectF dot = unreadDotRect();
        p.setOpacity(std::clamp(m_presented.unreadDot, 0.0, 1.0));
        p.setPen(Qt::NoPen);
        p.setBrush(NotchTheme::accent());
        p.drawEllipse(dot);
    }
}

} // namespace bl
