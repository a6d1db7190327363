#include "platform/gui/x11_window.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace bl {

QRect deviceRectCovering(const QRectF& logical, double devicePixelRatio)
{
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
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
    return QRect(QPoint(clampX(left), clampX(top)), QPoint(clampX(right) - 1, clampX(bottom) - 1));
}

bool isX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

namespace {

    xcb_connection_t* connectionFor(QWindow* window)
    {
        if (!window || !isX11() || !window->handle())
            return nullptr;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->connection() : nullptr;
    }

    // Sets one kind of the window's shape to `device` (device pixels).
    void setShapeRegion(xcb_connection_t* connection, xcb_window_t target, xcb_shape_kind_t kind, const QRegion& device)
    {
        QList<xcb_rectangle_t> rectangles;
        for (const QRect& r : device)
            rectangles.append({ qint16(std::clamp(r.x(), -0x8000, 0x7fff)), qint16(std::clamp(r.y(), -0x8000, 0x7fff)),
                quint16(std::min(r.width(), 0xffff)), quint16(std::min(r.height(), 0xffff)) });
        const xcb_xfixes_region_t region = xcb_generate_id(connection);
        xcb_xfixes_create_region(
            connection, region, uint32_t(rectangles.size()), rectangles.isEmpty() ? nullptr : rectangles.constData());
        xcb_xfixes_set_window_shape_region(connection, target, kind, 0, 0, region);
        xcb_xfixes_destroy_region(connection, region);
        xcb_flush(connection);
    }

    // Sets one kind of the window's shape to the device pixels covering `logical`; no rect resets
    // that shape to the whole window.
    void setShape(
        xcb_connection_t* connection, QWindow* window, xcb_shape_kind_t kind, const std::optional<QRectF>& logical)
    {
        // Qt negotiates the XFixes version on this connection already; asking again costs one
        // request and keeps this layer correct on its own.
        xcb_discard_reply(connection, xcb_xfixes_query_version(connection, 5, 0).sequence);
        const auto target = xcb_window_t(window->winId());
        if (!logical) {
            xcb_xfixes_set_window_shape_region(connection, target, kind, 0, 0, XCB_NONE);
            xcb_flush(connection);
            return;
        }
        setShapeRegion(connection, target, kind, QRegion(deviceRectCovering(*logical, window->devicePixelRatio())));
    }

} // namespace

bool setX11InputShape(QWindow* window, const QRectF& logical)
{
    xcb_connection_t* connection = connectionFor(window);
    if (!connection)
        return false;
    setShape(connection, window, XCB_SHAPE_SK_INPUT, logical);
    return true;
}

bool setX11VisibleShape(QWindow* window, const QPainterPath& logical)
{
    xcb_connection_t* connection = connectionFor(window);
    if (!connection)
        return false;
    xcb_discard_reply(connection, xcb_xfixes_query_version(connection, 5, 0).sequence);
    const double ratio = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
    // One polygon per separate piece (the notch, the banner below it): joined into one polygon, the
    // pieces would be tied together by the lines between them.
    QRegion device;
    for (const QPolygonF& piece : logical.toFillPolygons(QTransform::fromScale(ratio, ratio)))
        device += QRegion(piece.toPolygon(), Qt::WindingFill);
    setShapeRegion(connection, xcb_window_t(window->winId()), XCB_SHAPE_SK_BOUNDING, device);
    return true;
}

bool setX11VisibleShape(QWindow* window, const std::optional<QRectF>& logical)
{
    xcb_connection_t* connection = connectionFor(window);
    if (!connection)
        return false;
    setShape(connection, window, XCB_SHAPE_SK_BOUNDING, logical);
    return true;
}

namespace {

    xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // What a client asks of the window manager for a mapped window (EWMH client messages).
    void askWindowManager(
        xcb_connection_t* connection, xcb_window_t target, xcb_atom_t type, std::array<quint32, 5> data)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = type;
        std::copy(data.begin(), data.end(), event.data.data32);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event));
    }

} // namespace

bool setX11OnAllDesktops(QWindow* window)
{
    xcb_connection_t* connection = connectionFor(window);
    if (!connection)
        return false;
    const auto target = xcb_window_t(window->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE)
        return false;
    constexpr quint32 allDesktops = 0xFFFFFFFF;

    xcb_get_window_attributes_reply_t* attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, target), nullptr);
    const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    free(attributes);
    if (mapped) {
        // The window manager owns both properties of a mapped window. 1: add; 1: from an application.
        askWindowManager(connection, target, state, { 1, sticky, 0, 1, 0 });
        askWindowManager(connection, target, desktop, { allDesktops, 1, 0, 0, 0 });
        xcb_flush(connection);
        return true;
    }
    // Keeps the states already there (Qt merges its own into them when it maps the window).
    QList<xcb_atom_t> states;
    xcb_get_property_reply_t* current = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, target, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (current && current->format == 32 && current->type == XCB_ATOM_ATOM) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(current));
        states = QList<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(current) / 4);
    }
    free(current);
    if (!states.contains(sticky))
        states.append(sticky);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target, state, XCB_ATOM_ATOM, 32, quint32(states.size()),
        states.constData());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(connection);
    return true;
}

bool hasCompositingManager(QWindow* window)
{
    xcb_connection_t* connection = connectionFor(window);
    if (!connection)
        return true; // elsewhere translucency is the platform's business
    // The manager of screen n owns the selection "_NET_WM_CM_Sn"; n is the index of the window's root.
    xcb_get_geometry_reply_t* geometry
        = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_window_t(window->winId())), nullptr);
    if (!geometry)
        return true;
    const xcb_window_t root = geometry->root;
    free(geometry);
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it), ++screen)
        if (it.data->root == root)
            break;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return true;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    xcb_get_selection_owner_reply_t* owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    return owned;
}

} // namespace bl
