#include "app_cost/x_display.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.h"

namespace ondrel::bench {

namespace {

// A connection to the display for one request.
class Connection {
  public:
    explicit Connection(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~Connection() { xcb_disconnect(c_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool ok() const { return c_ && !xcb_connection_has_error(c_); }
    xcb_connection_t* get() const { return c_; }

  private:
    xcb_connection_t* c_;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::char_traits<char>::length(name)), name),
        nullptr);
    const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

}  // namespace

bool XDisplay::available() {
    return !testkit::findProgram("Xvfb").empty();
}

XDisplay::XDisplay() {
    SpawnOptions launch;
    launch.executable = testkit::findProgram("Xvfb");
    // The display's number comes on standard output.
    launch.arguments = {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    server_ = std::make_unique<testkit::LoggedChild>(launch);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        // The number comes on a line of its own, after any complaints about displays in use.
        std::istringstream lines(server_->log());
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
            name_ = ":" + line;
            if (Connection(name_).ok()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("Xvfb did not start:\n" + server_->log());
}

XDisplay::~XDisplay() = default;

pid_t XDisplay::pid() const {
    return server_->pid();
}

unsigned XDisplay::shownWindowOf(pid_t pid) const {
    Connection c(name_);
    if (!c.ok()) return 0;
    xcb_connection_t* x = c.get();
    const xcb_atom_t pidAtom = atom(x, "_NET_WM_PID");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, screen->root), nullptr);
    if (!tree) return 0;
    unsigned best = 0;
    int bestArea = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        const xcb_window_t w = children[i];
        auto* prop = xcb_get_property_reply(
            x, xcb_get_property(x, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = prop && xcb_get_property_value_length(prop) == 4 &&
                          *static_cast<const uint32_t*>(xcb_get_property_value(prop)) ==
                              static_cast<uint32_t>(pid);
        std::free(prop);
        if (!ours) continue;
        auto* attrs = xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, w), nullptr);
        auto* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, w), nullptr);
        if (attrs && geometry && attrs->map_state == XCB_MAP_STATE_VIEWABLE) {
            const int area = geometry->width * geometry->height;
            if (area > bestArea) bestArea = area, best = w;
        }
        std::free(attrs);
        std::free(geometry);
    }
    std::free(tree);
    return best;
}

void XDisplay::unmap(unsigned window) const {
    Connection c(name_);
    if (!c.ok()) return;
    xcb_unmap_window(c.get(), window);
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
}

void XDisplay::map(unsigned window) const {
    Connection c(name_);
    if (!c.ok()) return;
    xcb_map_window(c.get(), window);
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
}

}  // namespace ondrel::bench
