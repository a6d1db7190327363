/*
 * Turns the models' state into sizes and keeps no state of its own. The flags are first reduced to
 * one body, then gathered with the geometry and the presentation into an Inputs value, from which
 * the panel's size follows: body height plus header gives the expanded panel, the presentation
 * picks between that and the smaller shapes, and the shoulders are added last. A change to one
 * height therefore reaches the reported panel size through this chain.
 */
#include "notch/panel/notch_content_sizes.h"

#include "notch/model/notch_layout_model.h"

#include <algorithm>
#include <cmath>

namespace bl {

namespace NotchBannerMetrics {

    QSizeF size(bool isOpen) { return isOpen ? QSizeF(openWidth, openHeight) : QSizeF(closedSize, closedSize); }
    double cornerRadius(bool isOpen) { return isOpen ? openHeight / 2 : closedSize / 2; }
    // Closed, the icon sits in the middle of the badge: (32 - 26) / 2 leaves 3 on either side.
    double horizontalPadding(bool isOpen) { return isOpen ? 13 : (closedSize - iconSize) / 2; }

} // namespace NotchBannerMetrics

namespace NotchContent {

    namespace {
        constexpr double collapsedWidthWithoutNotch = 120;
        constexpr double collapsedHeightWithoutNotch = 6;
        constexpr double minimumHeaderHeight = 44;
        constexpr double bannerBodyHeight = 36;
        constexpr double bannerSideMargin = 72;
        constexpr double signedOutHeight = 226;
        constexpr double paneHeight = 456;
        constexpr double widePaneWidth = 844;
        constexpr double narrowestWidth = 560;
        constexpr double tallestPanel = 680;
        constexpr double cellHeight = 84;
        constexpr double previewCell = 64;
        constexpr double rowSpacing = 10;
    } // namespace

    std::optional<NotchWidget> configuringWidget(const std::optional<QString>& configuringID, const NotchLayout& layout)
    {
        if (!configuringID)
            return std::nullopt;
        for (const NotchWidget& widget : layout.widgets)
            if (widget.id == *configuringID)
                return widget;
        return std::nullopt;
    }

    BodyKind bodyKind(
        bool isSignedIn, bool isBrowsing, bool isShowingAlerts, const std::optional<NotchWidget>& configuring)
    {
        using K = BodyKind::Kind;
        // The first match wins: signed out hides everything else, and browsing goes before alerts.
        // The configure body needs a widget that was found, so an id gone from the layout falls
        // through to the grid.
        if (!isSignedIn)
            return BodyKind::of(K::signedOut);
        if (isBrowsing)
            return BodyKind::of(K::browser);
        if (isShowingAlerts)
            return BodyKind::of(K::alerts);
        if (configuring)
            return BodyKind::configure(*configuring);
        return BodyKind::of(K::grid);
    }

    BodyKind bodyKind(const NotchViewModel& view, const NotchLayoutModel& model)
    {
        return bodyKind(view.inputs().isSignedIn, view.isBrowsing(), view.isShowingAlerts(),
            configuringWidget(view.configuringID(), model.layout()));
    }

    QSizeF collapsedSize(const NotchGeometry& geometry)
    {
        if (geometry.hasNotch)
            return geometry.notchRect.size();
        return { collapsedWidthWithoutNotch, collapsedHeightWithoutNotch };
    }

    double headerHeight(const NotchGeometry& geometry)
    {
        // A 32-high notch gives 32 + 12 = 44, and a 38-high one gives 50.
        if (geometry.hasNotch)
            return std::max(geometry.notchRect.height() + 12, minimumHeaderHeight);
        return minimumHeaderHeight;
    }

    double cornerRadius(NotchPresentation presentation, bool hasNotch)
    {
        if (presentation == NotchPresentation::expanded)
            return 26;
        return hasNotch ? 8 : 3;
    }

    double shoulderWidth(NotchPresentation presentation)
    {
        return presentation == NotchPresentation::expanded ? 28 : 0;
    }

    double backdropOpacity(NotchPresentation presentation, bool hasNotch)
    {
        if (presentation == NotchPresentation::expanded)
            return 1;
        return hasNotch ? 0 : 0.95;
    }

    QSizeF bannerSize(const NotchGeometry& geometry)
    {
        const QSizeF collapsed = collapsedSize(geometry);
        // Room for the open banner is kept even while it is closed, so opening it doesn't resize
        // the panel. Without a notch: 334 + 72 = 406 wide and 6 + 12 + 54 + 36 = 108 high.
        return { std::max(collapsed.width(), NotchBannerMetrics::openWidth) + bannerSideMargin,
            collapsed.height() + NotchBannerMetrics::notchGap + NotchBannerMetrics::openHeight + bannerBodyHeight };
    }

    double gridFooterHeight(bool hasUpdate) { return hasUpdate ? 42 : 22; }

    double bodyHeight(const BodyKind& body, double configureContentHeight, double displayedRows, bool hasUpdate)
    {
        using K = BodyKind::Kind;
        switch (body.kind) {
        case K::configure: {
            const double h = configureContentHeight;
            // NaN needs its own test, as it fails the comparison and would pass through the min
            // below. The result stays between 316 and 576: content of 400 gives 416.
            if (std::isnan(h) || h <= 300)
                return 316;
            return std::min(h, 560.0) + 16;
        }
        case K::signedOut:
            return signedOutHeight;
        case K::browser:
        case K::alerts:
            return paneHeight;
        case K::grid:
            break;
        }
        const double r = displayedRows;
        // Two rows give 168 + 10 + 20 = 198, then 8 and a footer of 22 make 228. The max keeps the
        // spacing from going negative below one row.
        return std::ceil(r * cellHeight + std::max(r - 1, 0.0) * rowSpacing + 20) + 8 + gridFooterHeight(hasUpdate);
    }

    Inputs inputs(const NotchViewModel& view, const NotchLayoutModel& model)
    {
        // Filled by position, so the order must follow the fields of Inputs.
        return { view.presentation(), view.geometry(), bodyKind(view, model), view.configureContentHeight(),
            model.displayedRows(), view.inputs().availableUpdate.has_value() };
    }

    QSizeF expandedPanelSize(const Inputs& in)
    {
        using K = BodyKind::Kind;
        const double body = bodyHeight(in.body, in.configureContentHeight, in.displayedRows, in.hasUpdate);
        const double height = std::min(std::ceil(body + headerHeight(in.geometry)), tallestPanel);
        const bool wide = in.body.kind == K::browser || in.body.kind == K::alerts;
        // A notch 200 wide gives 680, which lies within 560 to 844.
        const double width = wide
            ? widePaneWidth
            : std::min(std::max(in.geometry.notchRect.width() + 480, narrowestWidth), widePaneWidth);
        return { width, height };
    }

    QSizeF presentationSize(const Inputs& in)
    {
        switch (in.presentation) {
        case NotchPresentation::collapsed:
        case NotchPresentation::hinting:
            return collapsedSize(in.geometry);
        case NotchPresentation::banner:
            return bannerSize(in.geometry);
        case NotchPresentation::expanded:
            break;
        }
        return expandedPanelSize(in);
    }

    QSizeF panelSize(const Inputs& in)
    {
        const QSizeF size = presentationSize(in);
        // Only the expanded panel has shoulders: 680 wide becomes 736.
        return { size.width() + 2 * shoulderWidth(in.presentation), size.height() };
    }

    bool showsUnreadDot(NotchPresentation presentation, qint64 unreadAlertCount, bool isSignedIn)
    {
        return presentation == NotchPresentation::collapsed && unreadAlertCount >= 1 && isSignedIn;
    }

    QSizeF configurePreviewSize(WidgetSize size)
    {
        const int c = std::min(size.cols, 3);
        const int r = size.rows;
        // Three rows would be 3 × 64 + 2 × 9 = 210 and are cut to 168; the width stops at 210
        // through the column cap.
        return { c * previewCell + (c - 1) * 9.0, std::min(r * previewCell + (r - 1) * 9.0, 168.0) };
    }

    double configurePreviewScale() { return previewCell / cellHeight; }

} // namespace NotchContent

} // namespace bl
