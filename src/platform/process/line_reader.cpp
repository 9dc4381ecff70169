#include "platform/process/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace ondrel {

std::optional<std::string> LineReader::takeLine() {
    for (;;) {
        const size_t newline = buffer_.find('\n', scanned_);
        if (newline == std::string::npos) {
            scanned_ = buffer_.size();
            if (buffer_.size() > max_) {
                // Too long already: drop what we have and everything up to the next newline.
                buffer_.clear();
                scanned_ = 0;
                discarding_ = true;
            }
            return std::nullopt;
        }
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        scanned_ = 0;
        if (discarding_ || line.size() > max_) {
            discarding_ = false;
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
}

std::optional<std::string> LineReader::next() {
    for (;;) {
        if (auto line = takeLine()) return line;
        if (eof_) {
            if (buffer_.empty() || discarding_) return std::nullopt;
            std::string last = std::move(buffer_);
            buffer_.clear();
            if (!last.empty() && last.back() == '\r') last.pop_back();
            return last;
        }
        char chunk[16384];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace ondrel
