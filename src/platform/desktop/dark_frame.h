#pragma once
// Asks the desktop to draw a window's frame (its title bar and borders) in its dark variant. On
// X11 the window carries the _GTK_THEME_VARIANT property set to "dark", which the common window
// managers honour; on Wayland the server's decorations follow the desktop's own scheme and there
// is nothing to ask. Main thread.

class QWindow;

namespace ondrel {

// Sets the property on the window's native window (creating it when it has none yet). Does
// nothing on other windowing systems. Answers whether the request was made.
bool askForDarkFrame(QWindow* window);

}  // namespace ondrel
