/*
 * Draws the card from a cached picture, m_preview, and keeps the toolbar placed below it. A change
 * in the state reaches cardChanged, which redraws the picture and starts one of two animations:
 * one for the frame, one that fades out the previous picture. Their progress values are read by
 * previewRect and paintEvent on each repaint. paintEvent also redraws the picture when its pixel
 * size no longer fits the view, which covers the first paint, resizing and a new screen scale.
 */
#include "share/editor/share_editor_view.h"

#include "platform/gui/surface_look.h"
#include "platform/motion.h"
#include "share/card/soft_layers.h"
#include "share/editor/share_toolbar.h"
#include "tiles/marks.h"
#include "tiles/painting.h"
#include "tiles/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

namespace bl {

namespace {

    constexpr double cornerRadius = 10;

    QPainterPath rounded(const QRectF& rect, double radius)
    {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        return path;
    }

    // Mixes position and size separately; x going from 100 to 200 gives 125 at t = 0.25. t isn't
    // clamped here.
    QRectF lerp(const QRectF& a, const QRectF& b, double t)
    {
        const auto mix = [t](double x, double y) { return x + (y - x) * t; };
        return { mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()) };
    }

} // namespace

// m_shownFrame reads m_state, so m_state must be declared before it.
ShareEditorView::ShareEditorView(
    ShareRequest request, Clipboard& clipboard, FileDialogs& dialogs, const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_state(std::move(request), clipboard, dialogs, clock)
    , m_shownFrame(m_state.frame().id)
    , m_frameMotion(new MotionAnimation(Motion::spring(0.24, 0.85), this))
    , m_fadeMotion(new MotionAnimation(Motion::easeOut(0.18), this))
{
    setMinimumSize(minimumSizeHint());
    // Qt no longer clears the background, so paintEvent has to cover the whole widget; its
    // gradient does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.08f, 0.08f, 0.08f));
    dark.setColor(QPalette::WindowText, NotchTheme::textPrimary());
    dark.setColor(QPalette::ToolTipBase, QColor::fromRgbF(0.12f, 0.12f, 0.13f));
    dark.setColor(QPalette::ToolTipText, NotchTheme::textPrimary());
    setPalette(dark);
    SurfaceLook::follow(this, NotchTheme::surfaceColours());

    // Built before the statusChanged connection below. Slots run in the order they were connected,
    // so the toolbar has updated its status label by the time placeToolbar measures it.
    m_toolbar = new ShareToolbar(m_state, this);
    connect(m_frameMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_frameProgress = value.toDouble();
        update();
    });
    connect(m_fadeMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fadeProgress = value.toDouble();
        update();
    });
    // Lets go of the old picture once it is fully faded.
    connect(m_fadeMotion, &QAbstractAnimation::finished, this, [this] { m_fading = {}; });
    connect(&m_state, &ShareEditorState::cardChanged, this, &ShareEditorView::cardChanged);
    // The status line comes and goes, and the bar's width with it.
    connect(&m_state, &ShareEditorState::statusChanged, this, &ShareEditorView::placeToolbar);
}

ShareEditorView::~ShareEditorView() = default;

// For an 806 × 738 view and a 540 × 540 card the scale is 1. The centre is (403, 347.5), so the
// corner lands at x = 133 and y = 77.5, rounded to 78. Only the corner is rounded; the size may
// stay fractional.
QRectF ShareEditorView::cardRect(const ShareFrame& frame) const
{
    const double p = ShareEditorState::previewScale(QSizeF(size()), frame);
    const QSizeF card = frame.pointSize() * p;
    // Centred in the area above the toolbar.
    const QRectF area(0, 0, width(), std::max(height() - 43.0, 0.0));
    // On whole points, so the picture lands on the pixels it was drawn for.
    return { std::round(area.center().x() - card.width() / 2), std::round(area.center().y() - card.height() / 2),
        card.width(), card.height() };
}

// The target is worked out afresh on each call, so a resize during the animation still ends at the
// right place. Progress of 1 or more returns the target itself.
QRectF ShareEditorView::previewRect() const
{
    const QRectF target = cardRect(m_state.frame());
    if (m_frameProgress >= 1 || m_fromRect.isEmpty())
        return target;
    return lerp(m_fromRect, target, m_frameProgress);
}

void ShareEditorView::renderPreview()
{
    const QRectF target = cardRect(m_state.frame());
    const ShareCard card = m_state.card();
    card.prepare(m_state.images());
    const double p = target.width() / card.size.width();
    m_preview = renderImage(target.size(), devicePixelRatioF(), [&](QPainter& painter, const QRectF& rect) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(rounded(rect, cornerRadius));
        // The clip is set before the scaling, so the corner radius stays 10 view points however
        // small the card is shown.
        painter.scale(p, p);
        card.paint(painter, QRectF(QPointF(0, 0), card.size), &m_state.images());
    });
}

// The signal doesn't say what changed, so the frame's id is compared with the last one seen.
void ShareEditorView::cardChanged()
{
    if (m_state.frame().id != m_shownFrame) {
        // A new frame springs from the old card's size to its own.
        m_fromRect = previewRect();
        m_shownFrame = m_state.frame().id;
        // The old picture was drawn for another frame, so any running fade is dropped.
        m_fading = {};
        m_fadeMotion->stop();
        m_fadeProgress = 1;
        renderPreview();
        m_frameMotion->stop();
        m_frameProgress = 0;
        m_frameMotion->setStartValue(0.0);
        m_frameMotion->setEndValue(1.0);
        m_frameMotion->start();
    } else {
        // A new backdrop or chart fades in over the old picture.
        m_fading = m_preview;
        // Replaces m_preview, so the old picture must already be in m_fading. If nothing has been
        // drawn yet, m_fading is null and paintEvent skips the fade.
        renderPreview();
        m_fadeMotion->stop();
        m_fadeProgress = 0;
        m_fadeMotion->setStartValue(0.0);
        m_fadeMotion->setEndValue(1.0);
        m_fadeMotion->start();
    }
    update();
}

// Starts from the widest form each time so that the bar can grow back in a wider window. The loop
// ends on form 3 even if that doesn't fit either. With a height of 738 and a bar 46 high, the top
// is 738 - 18 - 46 = 674.
void ShareEditorView::placeToolbar()
{
    // The first form whose natural width fits the window.
    for (int variant = 1; variant <= 3; ++variant) {
        m_toolbar->setVariant(variant);
        m_toolbar->adjustSize();
        if (m_toolbar->sizeHint().width() <= width())
            break;
    }
    const QSize bar = m_toolbar->sizeHint();
    m_toolbar->setGeometry(
        (width() - bar.width()) / 2, height() - int(toolbarBottom) - bar.height(), bar.width(), bar.height());
    // The view paints the bar's shadow, so moving the bar means repainting the view.
    update();
}

void ShareEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeToolbar();
}

void ShareEditorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());

    // Backdrop: a dark vertical gradient, faint dots, a veil of material.
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.11f, 0.11f, 0.11f));
    gradient.setColorAt(1, QColor::fromRgbF(0.045f, 0.045f, 0.045f));
    p.fillRect(bounds, gradient);
    DottedGrid { 16, 0.07 }.paint(p, bounds);
    QColor veil = NotchTheme::panelMaterial();
    veil.setAlphaF(veil.alphaF() * 0.5f);
    p.fillRect(bounds, veil);

    // The card, drawn again only when its picture no longer matches the view.
    const QRectF target = cardRect(m_state.frame());
    // A 540-point side at a pixel ratio of 1.5 needs 810 pixels.
    const QSize devicePixels = (target.size() * devicePixelRatioF()).toSize();
    if (m_preview.isNull() || m_preview.size() != devicePixels)
        renderPreview();
    const QRectF shown = previewRect();
    if (!shown.isEmpty()) {
        SoftLayers::paintShadow(p, rounded(shown, cornerRadius), QColor::fromRgbF(0, 0, 0, 0.45f), 24, QPointF(0, 10));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(shown, m_preview);
        // The new picture lies below at full strength and the old one thins out over it: at
        // progress 0.25 the old one is drawn at 0.75.
        if (!m_fading.isNull() && m_fadeProgress < 1) {
            p.setOpacity(1 - std::clamp(m_fadeProgress, 0.0, 1.0));
            p.drawImage(shown, m_fading);
            p.setOpacity(1);
        }
    }

    // The toolbar's shadow; the bar draws itself over it.
    const QRectF bar(m_toolbar->geometry());
    // Painted by the parent because a child widget can't draw outside its own rectangle.
    SoftLayers::paintShadow(p, rounded(bar, bar.height() / 2), QColor::fromRgbF(0, 0, 0, 0.5f), 18, QPointF(0, 8));
}

} // namespace bl
