#pragma once
// The record of the sound-server streams the mixer has lowered, kept in the settings store so
// that a start after a crash can put them back: each stream by its server index, process id and
// restore key (an index alone may have been reused by another stream since). Any thread (the
// store is thread-safe; one writer, the worker's queue, at a time).

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel {

class Defaults;

struct LoweredStream {
    uint32_t index = 0;
    uint32_t pid = 0;
    std::string key;

    bool operator==(const LoweredStream&) const = default;
};

class LoweredStreams {
  public:
    static constexpr const char* kSettingsKey = "mixerLoweredStreams";

    explicit LoweredStreams(Defaults& store) : store_(store) {}

    // Tolerant: a bad entry costs only itself.
    std::vector<LoweredStream> load() const;
    // Adds the stream (once) and writes the store through, before the stream is lowered.
    void add(const LoweredStream& stream);
    // Forgets the stream once it is back at full.
    void remove(const LoweredStream& stream);

    // At start, before the first gains: every live stream that matches an entry goes back to
    // full and every recorded key forgets its lowered volume; the record is cleared when every
    // write was acknowledged. Returns how many streams were put back.
    int repair();

  private:
    void save(const std::vector<LoweredStream>& streams);
    Defaults& store_;
};

}  // namespace ondrel
