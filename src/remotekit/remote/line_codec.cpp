#include "remotekit/remote/line_codec.h"

#include <cstring>

namespace ondrel {

LineCodec::LineCodec(int64_t limit) : limit_(limit < 0 ? 0 : limit) {}

std::vector<std::string> LineCodec::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    const auto limit = static_cast<size_t>(limit_);
    size_t position = 0;
    while (position < chunk.size()) {
        const char* start = chunk.data() + position;
        const size_t rest = chunk.size() - position;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', rest));
        const size_t length = newline ? static_cast<size_t>(newline - start) : rest;
        if (pending_.size() + length > limit) {
            pending_.clear();
            pending_.shrink_to_fit();
            throw Error(Failure::lineTooLong);
        }
        if (!newline) {
            pending_.append(start, length);
            break;
        }
        std::string line;
        if (pending_.empty()) {
            line.assign(start, length);
        } else {
            pending_.append(start, length);
            line = std::move(pending_);
            pending_ = std::string();
        }
        if (!line.empty()) lines.push_back(std::move(line));
        position += length + 1;
    }
    return lines;
}

}  // namespace ondrel
