/*
 * Reads the frame extents that the window manager publishes on an X11 window, over the
 * application's XCB connection, and turns them into margins. A missing connection, window handle,
 * atom or well-formed property gives no answer.
 */
#include "nativeframe.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ui {

namespace {

// XCB replies are allocated with malloc, so this deleter frees them on every return path.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

std::optional<QMargins> nativeFrameMargins(const QWindow& window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window.handle())
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    // The window manager's own account of its frame: left, right, top, bottom.
    static constexpr char name[] = "_NET_FRAME_EXTENTS";
    // The "only if exists" argument is 1, so the atom is never created here, and an unknown name
    // comes back as XCB_ATOM_NONE.
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return std::nullopt;
    const Reply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, xcb_window_t(window.winId()),
                                                atom->atom, XCB_ATOM_CARDINAL, 0, 4),
                               nullptr));
    // The property must hold four 32-bit values, which is 16 bytes.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) != 16)
        return std::nullopt;
    const auto* sides = static_cast<const quint32*>(xcb_get_property_value(property.get()));
    // The property lists left, right, top, bottom, while QMargins takes left, top, right, bottom,
    // so the indices are 0, 2, 1, 3.
    return QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
}

} // namespace ui
