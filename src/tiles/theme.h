#pragma once

#include "core/logic/app_catalog.h"
#include "platform/motion.h"
#include "platform/surface_colours.h"

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <optional>

namespace bl {

// Six hexadecimal digits, with or without one leading "#", as an opaque sRGB colour; nothing when
// the text does not parse.
std::optional<QColor> colorFromHex(QStringView text);

// The named colours every surface shares. Each is built once, on first use.
namespace NotchTheme {

    const QColor& textPrimary();
    const QColor& textSecondary();
    const QColor& textTertiary();
    const QColor& accent();
    const QColor& positive();
    const QColor& negative();
    const QColor& warning();
    const QColor& brandStart();
    const QColor& brandEnd();
    // brandStart → brandEnd from the bottom-leading to the top-trailing corner of `bounds`.
    QLinearGradient brandGradient(const QRectF& bounds);
    // Without blur behind windows, the ultra-thin material is a translucent dark fill; `composited`
    // false gives the opaque fill used when no compositor draws translucency.
    QColor panelMaterial(bool composited = true);
    const QColor& panelTint();
    const QColor& panelStroke();
    const QColor& tileFill();
    const QColor& tileStroke();
    // The menus, drop-down lists and scroll bars of the panel and the share window: a raised dark
    // grey with the panel's text colours.
    SurfaceColours surfaceColours();

} // namespace NotchTheme

// The WCAG contrast ratio of two opaque colours: 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// Of white and a near-black, the one that stands out on `background` (white while it keeps 3:1).
QColor symbolColourOn(const QColor& background);

// An app's colours made legible on the dark panel.
QColor iconTint(QStringView accentHex);
QColor chartTint(QStringView accentHex, const std::optional<QString>& chartHex);
inline QColor iconTint(const MetricApp& app) { return iconTint(app.accentHex); }
inline QColor chartTint(const MetricApp& app) { return chartTint(app.accentHex, app.chartHex); }

// How a panel body appears and disappears: a fade, with a scale about the top centre unless motion
// is reduced. `progress` runs from 0 (absent) to 1 (in place).
struct PanelTransition {
    double fromScale = 1;

    bool operator==(const PanelTransition&) const = default;
    double opacity(double progress) const { return progress; }
    QTransform transform(double progress, const QRectF& bounds) const;
};

// The named animations; each takes whether motion is reduced.
namespace NotchMotion {

    Animation expand(bool reduceMotion);
    Animation collapse(bool reduceMotion);
    Animation bannerDrop(bool reduceMotion);
    Animation bannerOpen(bool reduceMotion);
    Animation bannerRetreat(bool reduceMotion);
    PanelTransition panelTransition(bool reduceMotion);

} // namespace NotchMotion

} // namespace bl
