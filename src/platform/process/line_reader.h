#pragma once
// Newline-ended lines from a pipe (a child's output). Lines longer than the limit are
// dropped whole, so a runaway peer cannot make us hold unbounded text.
// One reading thread at a time.

#include <optional>
#include <string>

namespace ondrel {

class LineReader {
  public:
    explicit LineReader(int fd, size_t maxLineBytes = 1u << 20) : fd_(fd), max_(maxLineBytes) {}

    // The next line without its "\n" (or "\r\n"); blocks until one is complete. At end of
    // input a last unterminated line is returned, then nullopt.
    std::optional<std::string> next();

  private:
    std::optional<std::string> takeLine();

    int fd_;
    size_t max_;
    std::string buffer_;
    size_t scanned_ = 0;       // bytes of buffer_ known to hold no newline
    bool discarding_ = false;  // inside an overlong line
    bool eof_ = false;
};

}  // namespace ondrel
