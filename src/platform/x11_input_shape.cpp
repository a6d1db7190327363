/*
 * Limits where a window takes pointer events on X11 by turning a logical rectangle into device
 * pixels and sending it as the window's input region over Qt's own xcb connection.
 * setX11InputShape first needs the xcb platform, a native window and a connection, then takes the
 * pixels from deviceRectCovering. Its requests are queued and flushed without waiting for a reply,
 * so true means they were sent, not that the server applied them.
 */
#include "platform/x11_input_shape.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bl {

QRect deviceRectCovering(const QRectF& logical, double devicePixelRatio)
{
    // Zero, a negative ratio and NaN all count as 1.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // At a ratio of 1.5, logical edges 1 and 3 become 1.5 and 4.5, then 1 and 5: four pixels wide.
    const double left = std::floor(logical.left() * ratio);
    const double top = std::floor(logical.top() * ratio);
    const double right = std::ceil(logical.right() * ratio);
    const double bottom = std::ceil(logical.bottom() * ratio);
    if (!(std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom))
        || logical.width() <= 0 || logical.height() <= 0)
        return {};
    // X rectangles carry 16-bit coordinates and sizes; nothing on a screen lies beyond them.
    constexpr double low = std::numeric_limits<qint16>::min();
    constexpr double high = std::numeric_limits<qint16>::max();
    const auto clampX = [&](double v) { return int(std::clamp(v, low, high)); };
    // QRect takes its bottom right corner as inclusive, hence the -1: edges 1 and 5 become pixels
    // 1 to 4.
    return QRect(QPoint(clampX(left), clampX(top)), QPoint(clampX(right) - 1, clampX(bottom) - 1));
}

bool isX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool setX11InputShape(QWindow* window, const QRectF& logical)
{
    if (!window || !isX11() || !window->handle())
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;

    // Qt negotiates the XFixes version on this connection already; asking again costs one
    // request and keeps this layer correct on its own.
    xcb_discard_reply(connection, xcb_xfixes_query_version(connection, 5, 0).sequence);

    const QRect device = deviceRectCovering(logical, window->devicePixelRatio());
    xcb_rectangle_t rectangle {};
    uint32_t count = 0;
    if (!device.isEmpty()) {
        rectangle = { qint16(device.x()), qint16(device.y()), quint16(std::min(device.width(), 0xffff)),
            quint16(std::min(device.height(), 0xffff)) };
        count = 1;
    }
    const xcb_xfixes_region_t region = xcb_generate_id(connection);
    // A count of 0 makes an empty region, which takes no pointer events at all.
    xcb_xfixes_create_region(connection, region, count, count ? &rectangle : nullptr);
    xcb_xfixes_set_window_shape_region(connection, xcb_window_t(window->winId()), XCB_SHAPE_SK_INPUT, 0, 0, region);
    // The window keeps its own copy of the shape, so the region can go at once.
    xcb_xfixes_destroy_region(connection, region);
    xcb_flush(connection);
    return true;
}

} // namespace bl
