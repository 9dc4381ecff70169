#pragma once
// Asks the desktop to draw a window's frame (its title bar and borders) in its dark variant. On
// X11 the window carries the _GTK_THEME_VARIANT property set to "dark", which the common window
// managers honour; on Wayland the frame is drawn by the server (following the desktop's own
// scheme) or, where the server draws none (GNOME), by Qt. Main thread.

#include <functional>

class QWindow;

namespace ondrel {

// Sets the property on the window's native window (creating it when it has none yet). Does
// nothing on other windowing systems. Answers whether the request was made.
bool askForDarkFrame(QWindow* window);

// Runs `show`, which shows a window. On Wayland, where the server draws no frames and Qt draws
// its own in the colours of the application palette as the window first shows, `show` runs with
// a dark application palette, put back at once after it; elsewhere it just runs.
void showWithDarkFrame(const std::function<void()>& show);

}  // namespace ondrel
