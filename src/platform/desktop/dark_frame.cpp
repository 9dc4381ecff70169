#include "platform/desktop/dark_frame.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPalette>
#include <QWindow>
#include <cstring>

namespace ondrel {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    return found;
}

}  // namespace

bool askForDarkFrame(QWindow* window) {
    if (!window || QGuiApplication::platformName() != QStringLiteral("xcb")) return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    const xcb_atom_t variant = atom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return false;
    static constexpr char dark[] = "dark";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), variant, utf8, 8,
                        sizeof dark - 1, dark);
    xcb_flush(connection);
    return true;
}

void showWithDarkFrame(const std::function<void()>& show) {
    if (QGuiApplication::platformName() != QStringLiteral("wayland")) {
        show();
        return;
    }
    const QPalette kept = QGuiApplication::palette();
    QPalette dark = kept;
    // A title bar as dark desktops draw theirs.
    dark.setColor(QPalette::Active, QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Active, QPalette::WindowText, QColor(0xff, 0xff, 0xff));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x91, 0x91, 0x91));
    QGuiApplication::setPalette(dark);
    show();
    QGuiApplication::setPalette(kept);
}

}  // namespace ondrel
