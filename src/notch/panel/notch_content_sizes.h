#pragma once

#include "core/logic/notch_geometry.h"
#include "core/records/notch_layout.h"
#include "core/records/widget.h"
#include "notch/model/notch_view_model.h"

#include <QSizeF>

#include <optional>

namespace bl {

class NotchLayoutModel;

// The drop banner's sizes, shared by the banner, the panel content and the banner's click area.
namespace NotchBannerMetrics {

    inline constexpr double iconSize = 26;
    inline constexpr double closedSize = 32;
    inline constexpr double notchGap = 12;
    inline constexpr double openWidth = 334;
    inline constexpr double openHeight = 54;

    QSizeF size(bool isOpen);
    double cornerRadius(bool isOpen);
    double horizontalPadding(bool isOpen);

} // namespace NotchBannerMetrics

// Every size the panel content takes, and which body the expanded panel shows. Pure functions of the
// models' values, so views, the window controller and tests agree on them.
namespace NotchContent {

    // What the expanded panel shows below its header. Two configure bodies are equal only when their
    // widgets are equal field by field.
    struct BodyKind {
        enum class Kind { configure, signedOut, browser, alerts, grid };
        Kind kind = Kind::grid;
        std::optional<NotchWidget> widget; // configure only

        static BodyKind configure(NotchWidget widget) { return { Kind::configure, std::move(widget) }; }
        static BodyKind of(Kind kind) { return { kind, std::nullopt }; }
        bool operator==(const BodyKind&) const = default;
    };

    // The widget of the committed layout being configured; nothing when none has that id.
    std::optional<NotchWidget> configuringWidget(
        const std::optional<QString>& configuringID, const NotchLayout& layout);
    BodyKind bodyKind(
        bool isSignedIn, bool isBrowsing, bool isShowingAlerts, const std::optional<NotchWidget>& configuring);
    BodyKind bodyKind(const NotchViewModel& view, const NotchLayoutModel& model);

    QSizeF collapsedSize(const NotchGeometry& geometry);
    double headerHeight(const NotchGeometry& geometry);
    // The shape's bottom corner radius and its top flare.
    double cornerRadius(NotchPresentation presentation, bool hasNotch);
    double shoulderWidth(NotchPresentation presentation);
    // The backdrop's opacity: hidden over a real notch until the panel expands.
    double backdropOpacity(NotchPresentation presentation, bool hasNotch);
    QSizeF bannerSize(const NotchGeometry& geometry);
    double gridFooterHeight(bool hasUpdate);
    // The body's height; `displayedRows` may be fractional during a rows drag.
    double bodyHeight(const BodyKind& body, double configureContentHeight, double displayedRows, bool hasUpdate);

    // Everything the panel's size depends on.
    struct Inputs {
        NotchPresentation presentation = NotchPresentation::collapsed;
        NotchGeometry geometry;
        BodyKind body;
        double configureContentHeight = 0;
        double displayedRows = 2;
        bool hasUpdate = false;
    };
    Inputs inputs(const NotchViewModel& view, const NotchLayoutModel& model);

    QSizeF expandedPanelSize(const Inputs& in);
    QSizeF presentationSize(const Inputs& in);
    // The size the panel reports: the presentation's size with both shoulders added.
    QSizeF panelSize(const Inputs& in);

    bool showsUnreadDot(NotchPresentation presentation, qint64 unreadAlertCount, bool isSignedIn);

    // The configure preview of a widget: at most three columns wide and 168 points high.
    QSizeF configurePreviewSize(WidgetSize size);
    // The preview shows the tile as the grid lays it out, scaled down: its 64-point cells stand for
    // the grid's 84-point rows, so a tile one row high is laid out 84 points high, as on the grid.
    double configurePreviewScale();

} // namespace NotchContent

} // namespace bl
