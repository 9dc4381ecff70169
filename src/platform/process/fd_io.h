#pragma once
// Whole writes and reads on pipes and FIFOs, retried on interruption, and the few other
// descriptor operations code above the platform layer needs (pipes, non-blocking mode,
// waiting for readiness).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/process/unique_fd.h"

namespace ondrel {

// The most a write to a pipe may carry and still go in one piece (never interleaved with
// another writer's bytes).
inline constexpr size_t kPipeAtomicBytes = 4096;

struct PipeEnds {
    UniqueFd read, write;
};
// A pipe whose ends are close-on-exec (and non-blocking when asked). Throws ProcessError.
PipeEnds makePipe(bool nonBlocking = false);

void setNonBlocking(int fd);

// One read(2), retried on interruption: the count read, 0 at end of file, or -1 with errno
// set (EAGAIN on a non-blocking descriptor with nothing to read).
long readSome(int fd, void* data, size_t size);

// Writes all of `bytes`; false when the descriptor fails (a reader that has gone gives
// false, never a SIGPIPE that would end this process).
bool writeFully(int fd, std::string_view bytes);
bool writeFully(int fd, const void* data, size_t size);
// One write(2) without SIGPIPE: the count written, or -1 with errno set.
long writeSome(int fd, const void* data, size_t size);

// Reads until end of file or error, keeping at most `limit` bytes (the rest is drained and
// dropped).
std::string readToEnd(int fd, size_t limit = 16u << 20);

// A descriptor to wait for, and what the wait found.
struct FdWait {
    int fd = -1;
    bool forWriting = false;  // else for reading
    bool ready = false;       // readable or writable, or ended (a read then says which)
    bool hungUp = false;      // the other end has gone or the descriptor failed
};
// Waits up to `timeoutMs` (negative: without limit) until one of `waits` is ready. The count
// of ready descriptors; 0 when the time ran out or a signal interrupted the wait; -1 with
// errno set on failure.
int waitForFds(std::span<FdWait> waits, int timeoutMs);

}  // namespace ondrel
