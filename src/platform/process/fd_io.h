#pragma once
// Whole writes and reads on pipes and FIFOs, retried on interruption.

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrel {

// Writes all of `bytes`; false when the descriptor fails (a reader that has gone gives
// false, never a SIGPIPE that would end this process).
bool writeFully(int fd, std::string_view bytes);
bool writeFully(int fd, const void* data, size_t size);
// One write(2) without SIGPIPE: the count written, or -1 with errno set.
long writeSome(int fd, const void* data, size_t size);

// Reads until end of file or error, keeping at most `limit` bytes (the rest is drained and
// dropped).
std::string readToEnd(int fd, size_t limit = 16u << 20);

}  // namespace ondrel
