#pragma once
// Keeps the kit's accessibility values at what the desktop's settings ask for, and redraws and
// lays out every window again when they change. Reduce motion stays on while animations are
// switched off. Until the desktop asks for something the kit's values are left as they are.
// Main thread.

#include "platform/desktop/desktop_accessibility.h"

namespace ondrel {

class AccessibilityFollower {
  public:
    explicit AccessibilityFollower(DesktopSettings& settings);
    AccessibilityFollower(const AccessibilityFollower&) = delete;
    AccessibilityFollower& operator=(const AccessibilityFollower&) = delete;
    ~AccessibilityFollower();

    const DesktopAccessibility& followed() const { return followed_; }

  private:
    void follow();

    DesktopSettings& settings_;
    DesktopAccessibility followed_;
};

}  // namespace ondrel
