#pragma once
// Keeps a just-lowered stream at its app's gain while the sound server settles it. PipeWire's
// session manager puts a new stream at the volume it remembers for it when it gets to the
// stream, and under load that can come after the mixer's own write: the app would then play at
// full (or at whatever was remembered) while the mixer shows its gain. So for its first
// seconds a stream whose volume the server moves away from the gain gets the gain written
// again, a few times at most. Later changes are someone's choice (another mixer, the app's own
// volume control) and are left alone.
//
// Thread: watch, setGain and forget from any thread; the server's reports arrive on the main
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
    // Linear gain; the server keeps a volume to a 1/65536 step of its cube root.
    static constexpr float kTolerance = 0.002f;

    using Write = std::function<void(uint32_t object, float gain)>;

    // Listeners still held when it goes are left behind (they hold only a weak reference): the
    // audio system they were added to may by then be another one.
    static std::shared_ptr<SettlingStreams> create(std::shared_ptr<Queue> writeQueue, Write write);

    // Starts a stream's settling time at its first watch; a stream already watched only takes
    // the new gain. A stream the server no longer has is skipped.
    void watch(uint32_t object, float gain);
    void setGain(uint32_t object, float gain);
    // Before the stream is given back (written to full): its writes are no longer the mixer's.
    void forget(uint32_t object);

  private:
    struct Stream {
        float gain = 1;
        double until = 0;  // monotonic seconds
        int rewrites = 0;
        bool pending = false;  // a rewrite is queued: reports until it runs ask for nothing more
        ListenerId listener = kNoListener;
    };

    SettlingStreams(std::shared_ptr<Queue> writeQueue, Write write);
    void heard(uint32_t object);
    void rewrite(uint32_t object);

    std::shared_ptr<Queue> writeQueue_;
    Write write_;
    std::mutex mutex_;
    std::map<uint32_t, Stream> streams_;
};

}  // namespace ondrel
