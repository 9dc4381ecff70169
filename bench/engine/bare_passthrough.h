#pragma once
// The least any client of the sound server can do on the engine's road: one record stream on
// the driver's monitor and one playback stream per sink at the sink's rate, each delivery
// written to every sink as it came (to a sink at another rate, by the nearest earlier frame:
// the cheapest conversion there is), with the buffer sizes the engine asks for. No delay,
// drift correction, volume or EQ. Its cost is the floor under any path that takes the sound
// out of the server and back in. Runs its own libpulse thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ondrel {

class BarePassthrough {
  public:
    struct Buffers {
        double recordFragmentSec = 0.04;
        double playbackTargetSec = 0.5;
        double playbackRequestSec = 0.25;
        double playbackStartSec = 0.03;
    };
    struct Sink {
        std::string name;
        uint32_t rateHz = 48000;
    };
    // Connects and starts the streams; false from ok() when any of them failed. The monitor
    // is read as 48 kHz stereo.
    BarePassthrough(const std::string& serverAddress, const std::string& monitor,
                    const std::vector<Sink>& sinks, const Buffers& buffers);
    ~BarePassthrough();
    BarePassthrough(const BarePassthrough&) = delete;
    BarePassthrough& operator=(const BarePassthrough&) = delete;

    bool ok() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ondrel
