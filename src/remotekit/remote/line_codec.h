#pragma once
// Newline framing of the remote link: one message becomes one line of JSON text ended by
// 0x0A, and a received byte stream, in chunks of any size, is cut back into whole lines.
// Knows nothing of sockets or message shapes. A plain value used by one thread at a time
// (its connection's queue); encode() keeps no state and runs on any thread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "remotekit/remote/wire_json.h"

namespace ondrel {

class LineCodec {
  public:
    // The large line limit the package publishes (4 MiB); the computer reads phones with
    // the smaller limit of its connections.
    static constexpr int64_t maxLineBytes = 4'194'304;

    enum class Failure { lineTooLong };
    class Error : public std::runtime_error {
      public:
        explicit Error(Failure failure) : std::runtime_error("line too long"), failure_(failure) {}
        Failure failure() const { return failure_; }

      private:
        Failure failure_;
    };

    // The largest number of bytes a line may have, its newline not counted.
    explicit LineCodec(int64_t limit);

    // One message as its JSON text and one 0x0A. Throws JsonEncodeError (a number that is
    // not finite) and sends nothing then.
    template <class T>
    static std::string encode(const T& value) {
        std::string line = toWireText(value);
        line += '\n';
        return line;
    }

    // Appends one received chunk and returns the complete lines found, in order, each
    // without its newline; empty lines are dropped. A line (finished or not) longer than
    // the limit empties the buffer and throws Error(lineTooLong); no line of that call is
    // returned then. Each byte is looked at once: the unfinished line never holds a newline,
    // so it is not scanned again, and an over-long line is refused before it is buffered.
    std::vector<std::string> feed(std::string_view chunk);

    int64_t limit() const { return limit_; }
    // Bytes of the unfinished line waiting for its newline.
    size_t pendingBytes() const { return pending_.size(); }

  private:
    std::string pending_;
    int64_t limit_;
};

}  // namespace ondrel
