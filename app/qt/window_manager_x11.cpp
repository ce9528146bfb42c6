#include "app/qt/window_manager_x11.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstring>
#include <string_view>

#include "common/free_deleter.h"

namespace brenvik {
namespace {

// xcb hands its replies over to be freed with free().
template <typename T>
using XcbReply = FreedPointer<T>;

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window the manager names itself on (_NET_SUPPORTING_WM_CHECK).
xcb_window_t ManagerCheckWindow(xcb_connection_t* connection, xcb_window_t root) {
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"),
                         XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) != sizeof(xcb_window_t)) return 0;
    xcb_window_t window = 0;
    std::memcpy(&window, xcb_get_property_value(reply.get()), sizeof window);
    return window;
}

bool IsOpenbox(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_window_t check = ManagerCheckWindow(connection, root);
    if (!check) return false;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, check, Atom(connection, "_NET_WM_NAME"),
                         Atom(connection, "UTF8_STRING"), 0, 64),
        nullptr));
    if (!reply) return false;
    const std::string_view name(
        static_cast<const char*>(xcb_get_property_value(reply.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return name == "Openbox";
}

}  // namespace

// Most managers take the Motif hints that Qt writes for a window without
// minimize and maximize buttons. Openbox deliberately ignores their minimize
// and maximize bits and goes by the window type alone; of its types, only
// the menu and toolbar ones lose both while keeping the title bar and close
// box. Note: so under Openbox the window calls itself a toolbar (then normal,
// for managers that do not know that type); elsewhere nothing changes.
void WithdrawMinimizeAndMaximize(QWidget& window) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen || !IsOpenbox(connection, screen->root)) return;

    const auto id = static_cast<xcb_window_t>(window.winId());  // creates the native window
    const xcb_atom_t types[] = {Atom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                Atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                        Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 2, types);
    xcb_flush(connection);
}

}  // namespace brenvik
