#pragma once
// The record of the sound-server streams the mixer has lowered, kept in the settings store so
// that a start after a crash can put them back: each stream by its server index, process id and
// restore key (an index alone may have been reused by another stream since), with the volume it
// had before the mixer first changed it. Any thread (the store is thread-safe; one writer at a
// time: StreamVolumes holds its own lock around every use). The mixer's queues may run on after
// the store's owner is gone: the owner closes the record before the store goes.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

class Defaults;

struct LoweredStream {
    uint32_t index = 0;
    uint32_t pid = 0;
    std::string key;
    float volume = 1;  // its own volume, linear 0...1 (a record without one: full)
    // While it was silent its restore key was set to start new streams muted: the key and the
    // stream itself (which may have started muted by it) are unmuted when it is put back.
    bool muted = false;

    bool operator==(const LoweredStream&) const = default;
    // The same stream, whatever volume either names.
    bool sameStream(const LoweredStream& other) const {
        return index == other.index && pid == other.pid && key == other.key;
    }
};

class LoweredStreams {
  public:
    static constexpr const char* kSettingsKey = "mixerLoweredStreams";

    explicit LoweredStreams(Defaults& store) : store_(&store) {}

    // Lets go of the store, once any use of it in progress has ended: from then on the record
    // reads empty and writes nothing, and what it holds stays in the store for the next start.
    void close();

    // Tolerant: a bad entry costs only itself.
    std::vector<LoweredStream> load() const;
    // Adds the stream, or puts this entry in place of the same stream's earlier one (an entry
    // that already reads so writes nothing). With `wait`, the store is written through to the
    // disk before it returns; without, it is written by the store's own writer.
    void add(const LoweredStream& stream, bool wait = true);
    // Forgets the stream once it is back at its own volume.
    void remove(const LoweredStream& stream);
    // The entry of the same stream, if recorded.
    std::optional<LoweredStream> find(const LoweredStream& stream) const;

    // At start: every recorded key remembers the own volume of a stream recorded under it again,
    // not the lowering (and unmuted, where a silenced stream had it start streams muted), and
    // every live stream that matches an entry goes back to its own volume (and unmuted), as
    // does one that started at volume 0 under a key that was silenced; entries are dropped once
    // their writes were acknowledged. Entries for which `spare` holds (streams this run has already
    // taken over) are neither written nor dropped. Returns how many streams were put back.
    int repair(const std::function<bool(const LoweredStream&)>& spare = {});

  private:
    void save(const std::vector<LoweredStream>& streams, bool wait = true);
    // Guards `store_` only, never a call to the sound server.
    mutable std::mutex storeLock_;
    Defaults* store_;
};

}  // namespace ondrel
