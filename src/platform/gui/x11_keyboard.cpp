/*
 * Reads, takes and returns the X keyboard focus over the connection Qt already has open. A caller
 * that means to hand the keyboard back must call x11KeyboardHolder before takeX11Keyboard, because
 * the holder is a snapshot that nothing here stores. Queries wait for the server's answer, while
 * the plain focus requests and the message to the window manager are only flushed.
 */
#include "platform/gui/x11_keyboard.h"

#include "platform/gui/x11_window.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace bl {

namespace {

    // xcb allocates replies with malloc and leaves them to the caller, so they must go to free and
    // not to delete.
    struct FreeReply {
        void operator()(void* reply) const { std::free(reply); }
    };
    template <class T> using Reply = std::unique_ptr<T, FreeReply>;

    // The connection belongs to Qt and is only borrowed; it must not be closed here.
    xcb_connection_t* connection()
    {
        if (!isX11())
            return nullptr;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->connection() : nullptr;
    }

    xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

    xcb_atom_t activeWindowAtom(xcb_connection_t* c)
    {
        constexpr const char* name = "_NET_ACTIVE_WINDOW";
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The root's _NET_ACTIVE_WINDOW; 0 without a window manager that keeps it.
    xcb_window_t activeWindow(xcb_connection_t* c, xcb_atom_t atom)
    {
        if (atom == XCB_ATOM_NONE)
            return 0;
        // Asks for one 32-bit unit, the single window id the property holds. A missing property or
        // one of another type comes back without a value, which the length check below turns into
        // 0.
        const Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, rootOf(c), atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return 0;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    }

    // The answer holds only for the moment: the window can still vanish before the next request.
    bool exists(xcb_connection_t* c, xcb_window_t window)
    {
        xcb_generic_error_t* error = nullptr;
        const Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
        std::free(error);
        return bool(reply);
    }

} // namespace

std::optional<X11KeyboardHolder> x11KeyboardHolder()
{
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    X11KeyboardHolder holder;
    const Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (focus)
        holder.focus = focus->focus;
    holder.active = activeWindow(c, activeWindowAtom(c));
    return holder;
}

bool holdsX11Keyboard(QWindow* window)
{
    const std::optional<X11KeyboardHolder> holder = x11KeyboardHolder();
    // handle() is tested before winId(), since winId() would create the native window. Only the
    // focus is compared, as takeX11Keyboard sets it without making the window active.
    return holder && window && window->handle() && holder->focus == xcb_window_t(window->winId());
}

bool takeX11Keyboard(QWindow* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->handle())
        return false;
    // If the window goes away, focus reverts to its parent. The true returned below means the
    // request was sent, not that the server granted it.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(c);
    return true;
}

bool giveX11KeyboardTo(const X11KeyboardHolder& holder)
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    if (holder.active != 0 && exists(c, holder.active)) {
        // Asked as a pager would (source 2), which a window manager follows as the user's own wish.
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof(event));
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = holder.active;
        event.type = activeWindowAtom(c);
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Window managers listen on the root with these two masks, so the message goes there and
        // not to the window it names.
        xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        return true;
    }
    // This value is a mode and not a window id, so it has to be handled before exists() is asked.
    if (holder.focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
        xcb_flush(c);
        return true;
    }
    // A focus of 0 also covers a snapshot whose focus query failed.
    if (holder.focus == XCB_NONE || !exists(c, holder.focus))
        return false;
    // Checked: a window gone since is no error worth a warning.
    std::free(xcb_request_check(
        c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, holder.focus, XCB_CURRENT_TIME)));
    return true;
}

} // namespace bl
