#pragma once
// A private virtual display (Xvfb) for the application under measure, and what a window
// manager does to its window when the user minimises it: unmapped, the window is no longer
// shown, and mapped again it is.

#include <sys/types.h>

#include <memory>
#include <string>

namespace ondrel::testkit {
class LoggedChild;
}

namespace ondrel::bench {

class XDisplay {
  public:
    // Starts Xvfb; throws std::runtime_error when it does not come up.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    const std::string& name() const { return name_; }  // ":N"
    pid_t pid() const;
    static bool available();

    // The largest top-level window of process `pid` that is mapped; 0 when there is none.
    unsigned shownWindowOf(pid_t pid) const;
    void unmap(unsigned window) const;
    void map(unsigned window) const;

  private:
    std::unique_ptr<testkit::LoggedChild> server_;
    std::string name_;
};

}  // namespace ondrel::bench
