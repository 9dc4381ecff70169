#pragma once
// Shows the four-digit pairing code and the asking phone's name while a phone pairs by code.
// The remote service holds one; the floating pairing panel is the application's. Main thread.

#include <functional>
#include <string>

namespace ondrel {

class PairingCodeShowing {
  public:
    virtual ~PairingCodeShowing() = default;
    // Shows the code (or replaces the one on screen); `onCancel` runs when the user cancels.
    virtual void show(const std::string& code, const std::string& phoneName,
                      std::function<void()> onCancel) = 0;
    virtual void hide() = 0;
};

}  // namespace ondrel
