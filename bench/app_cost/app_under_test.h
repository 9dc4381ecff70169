#pragma once
// The application as a user runs it, on a private display and the private sound server this
// process points PULSE_SERVER at: its settings name `outputs` null sinks as its outputs (in a
// private configuration folder), and it starts sending at once. The benchmark's own ONDREL_*
// variables reach it; it has a private session bus. Ends it with SIGTERM, as the session does at
// logout.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace ondrel::testkit {
class LoggedChild;
}

namespace ondrel::bench {

class AppUnderTest {
  public:
    // Starts `binary` on `display` with the sinks as outputs; throws std::runtime_error when it
    // does not start.
    // `visualiser` false hides the window's visualiser, as its switch in the menu does.
    AppUnderTest(const std::string& binary, const std::string& display,
                 const std::vector<std::string>& sinks, bool visualiser = true);
    ~AppUnderTest();
    AppUnderTest(const AppUnderTest&) = delete;
    AppUnderTest& operator=(const AppUnderTest&) = delete;

    pid_t pid() const;
    bool running();
    std::string log() const;

  private:
    std::string dir_;
    std::unique_ptr<testkit::LoggedChild> bus_;
    std::unique_ptr<testkit::LoggedChild> app_;
};

}  // namespace ondrel::bench
