#pragma once
// Watches the streams of live mixes for volumes the mixer did not write. PipeWire's session
// manager puts a new stream at the volume it remembers for it when it gets to the stream, and
// under load that can come after the mixer's own write: the app would then play at full (or at
// whatever was remembered) while the mixer shows its gain. So for its first seconds a stream
// whose volume the server moves away from the mixer's gets it written again, a few times at
// most. Later changes are the user's (another mixer, the app's own volume control): they are
// reported, as a gain over the stream's own volume, so that the app's level follows them rather
// than being fought; reports that come soon after one of the mixer's own writes are its echo.
//
// Thread: watch, setTarget and forget from any thread; the server's reports arrive on the main
// queue; writes go to `writeQueue`, so no caller waits for the server.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/audio/audio_system.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

class SettlingStreams : public std::enable_shared_from_this<SettlingStreams> {
  public:
    static constexpr double kSettleSec = 5.0;
    static constexpr int kMaxRewrites = 3;
    // How long after one of the mixer's writes a different volume may still be its echo (a
    // server that reports a write late, or a slider dragged through several values).
    static constexpr double kEchoSec = 1.0;
    // Linear gain; the server keeps a volume to a 1/65536 step of its cube root.
    static constexpr float kTolerance = 0.002f;

    // Writes the gain (over the stream's own volume) again.
    using Write = std::function<void(uint32_t object, float gain)>;
    // Someone else set the stream to `volume`, which is `gain` times its own volume (a gain
    // above 1: above its own volume). Main queue.
    using SetElsewhere = std::function<void(uint32_t object, float volume, float gain)>;

    // Listeners still held when it goes are left behind (they hold only a weak reference): the
    // audio system they were added to may by then be another one.
    static std::shared_ptr<SettlingStreams> create(std::shared_ptr<Queue> writeQueue, Write write,
                                                   SetElsewhere setElsewhere = {});

    // Starts a stream's settling time at its first watch; a stream already watched only takes
    // the new gain. `own` is its own volume, heard at `gain` times that. A stream the server no
    // longer has is skipped.
    void watch(uint32_t object, float own, float gain);
    void setGain(uint32_t object, float gain);
    // Before the stream is given back (written to its own volume): its writes are no longer the
    // mixer's.
    void forget(uint32_t object);

  private:
    struct Stream {
        float own = 1;
        float gain = 1;
        double until = 0;  // monotonic seconds
        double written = 0;
        int rewrites = 0;
        bool pending = false;  // a rewrite is queued: reports until it runs ask for nothing more
        ListenerId listener = kNoListener;
        float target() const { return own * gain; }
    };

    SettlingStreams(std::shared_ptr<Queue> writeQueue, Write write, SetElsewhere setElsewhere);
    void heard(uint32_t object);
    void rewrite(uint32_t object);

    std::shared_ptr<Queue> writeQueue_;
    Write write_;
    SetElsewhere setElsewhere_;
    std::mutex mutex_;
    std::map<uint32_t, Stream> streams_;
};

}  // namespace ondrel
