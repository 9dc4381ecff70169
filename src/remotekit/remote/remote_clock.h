#pragma once
// The clocks of timing speakers together. RemoteClock is each end's monotonic clock in
// seconds (the computer's is the base of every time that crosses the link); ClockSample is one
// ping/pong exchange and ClockSync, the phone's, estimates the offset between the two clocks
// from the fastest recent exchanges. RemoteClock is safe on any thread; a ClockSync is a plain
// value used by one thread at a time.

#include <cstdint>
#include <optional>
#include <vector>

namespace ondrel {

struct RemoteClock {
    // The monotonic clock in seconds; never jumps with wall-clock changes.
    static double now();
    // Ticks of the same monotonic counter in seconds.
    static double seconds(uint64_t hostTicks);
};

struct ClockSample {
    double sent = 0;      // the phone's clock when the ping left
    double macTime = 0;   // the computer's clock when it answered
    double received = 0;  // the phone's clock when the pong arrived

    double rtt() const { return received - sent; }
    // What to add to a phone time to get the computer's time.
    double offset() const { return macTime - (sent + received) / 2; }
    bool operator==(const ClockSample&) const = default;
};

class ClockSync {
  public:
    ClockSync() = default;
    // Keeps the newest max(window, 4) samples.
    explicit ClockSync(int64_t window);

    // A sample with a negative or undefined round trip is dropped.
    void add(const ClockSample& sample);

    // The mean offset of the fastest quarter of the samples (stable by arrival among equal
    // round trips); nothing before 4 samples.
    std::optional<double> offset() const;
    std::optional<double> bestRTT() const;
    std::optional<double> toMac(double phoneTime) const;
    std::optional<double> toPhone(double macTime) const;

    size_t count() const { return samples_.size(); }

  private:
    std::vector<ClockSample> samples_;
    std::optional<int64_t> window_;
};

}  // namespace ondrel
