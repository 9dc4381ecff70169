// A window asks a real X server (a private Xvfb) for the dark frame: the property the window
// managers read is on its native window, and nothing is asked off X11.

#include "platform/desktop/dark_frame.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "support/process.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

// The text of a UTF8_STRING property of a window; absent when it has none.
std::optional<std::string> property(xcb_connection_t* c, xcb_window_t window, const char* name) {
    auto intern = [c](const char* n) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(n)), n), nullptr);
        const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return atom;
    };
    const xcb_atom_t atom = intern(name), utf8 = intern("UTF8_STRING");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, utf8, 0, 64), nullptr);
    if (!r) return std::nullopt;
    std::optional<std::string> text;
    if (r->type == utf8)
        text = std::string(static_cast<const char*>(xcb_get_property_value(r)),
                           static_cast<size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return text;
}

TEST(DarkFrame, TheWindowCarriesTheDarkVariantOnX11) {
    const std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) SKIP_OR_FAIL_WITHOUT("Xvfb is not installed");
    SpawnOptions options;
    options.executable = xvfb;
    // The server picks a free display and writes its number to standard output.
    options.arguments = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"};
    LoggedChild server(options);
    std::smatch number;
    std::string log;
    ASSERT_TRUE(waitUntil(
        [&] {
            log = server.log();
            return std::regex_search(log, number, std::regex("^([0-9]+)$", std::regex::multiline));
        },
        20))
        << log;
    const std::string display = ":" + number[1].str();
    ::setenv("DISPLAY", display.c_str(), 1);

    int argc = 3;
    char name[] = "desktop_test", platform[] = "-platform", xcb[] = "xcb";
    char* argv[] = {name, platform, xcb, nullptr};
    {
        QGuiApplication app(argc, argv);
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        QWindow window;
        window.resize(200, 100);
        EXPECT_TRUE(askForDarkFrame(&window));
        window.show();

        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        EXPECT_EQ(property(c, static_cast<xcb_window_t>(window.winId()), "_GTK_THEME_VARIANT"),
                  std::optional<std::string>("dark"));
        // A window asked twice still says it once.
        EXPECT_TRUE(askForDarkFrame(&window));
        EXPECT_EQ(property(c, static_cast<xcb_window_t>(window.winId()), "_GTK_THEME_VARIANT"),
                  std::optional<std::string>("dark"));
        xcb_disconnect(c);
        EXPECT_FALSE(askForDarkFrame(nullptr));
    }
    server.stop();
}

}  // namespace
}  // namespace ondrel::testkit
