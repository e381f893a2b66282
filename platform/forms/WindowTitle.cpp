#include "forms/WindowTitle.h"

#include <QGuiApplication>
#include <QWidget>

#if WESTGARD_FORMS_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace {

#if WESTGARD_FORMS_XCB
// The atom of Name on Connection, or XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* Connection, const char* Name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(Connection, 0, static_cast<uint16_t>(std::strlen(Name)), Name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(Connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}
#endif

// Replaces the name Qt gave the native window by an empty one.
void clearNativeName(const QWidget& Window)
{
#if WESTGARD_FORMS_XCB
    // Other platforms may offer the X11 interface too (offscreen does) without an X11 window.
    const WId id = Window.internalWinId();
    if (!id || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto window = static_cast<xcb_window_t>(id);
    const xcb_atom_t netWmName = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8String = atom(connection, "UTF8_STRING");
    if (netWmName != XCB_ATOM_NONE && utf8String != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmName, utf8String, 8, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
#else
    (void)Window;
#endif
}

} // namespace

void KeepEmptyTitleEmpty(const QWidget& Window)
{
    if (Window.windowTitle().isEmpty())
        clearNativeName(Window);
}
