// Feeds arbitrary chunks to the line codec and checks it against a plain re-scanning
// reference: same lines, same failures, and never more than the limit held back.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "remotekit/remote/line_codec.h"

namespace {

struct Reference {
    std::string pending;
    size_t limit;
    // Returns false for lineTooLong.
    bool feed(std::string_view chunk, std::vector<std::string>& lines) {
        pending.append(chunk);
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, nl);
            if (line.size() > limit) {
                pending.clear();
                return false;
            }
            if (!line.empty()) lines.push_back(line);
            pending.erase(0, nl + 1);
        }
        if (pending.size() > limit) {
            pending.clear();
            return false;
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t limit = data[0] % 64;  // small limits reach every branch
    ondrel::LineCodec codec(static_cast<int64_t>(limit));
    Reference reference{{}, limit};
    size_t position = 1;
    while (position < size) {
        const size_t length = std::min<size_t>(data[position] % 17, size - position - 1);
        ++position;
        const std::string_view chunk(reinterpret_cast<const char*>(data + position), length);
        position += length;
        std::vector<std::string> expected;
        const bool referenceOk = reference.feed(chunk, expected);
        bool ok = true;
        std::vector<std::string> lines;
        try {
            lines = codec.feed(chunk);
        } catch (const ondrel::LineCodec::Error&) {
            ok = false;
        }
        if (ok != referenceOk) abort();
        if (ok && lines != expected) abort();
        if (codec.pendingBytes() != reference.pending.size() || codec.pendingBytes() > limit)
            abort();
        for (const auto& line : lines) {
            if (line.empty() || line.size() > limit || line.find('\n') != std::string::npos)
                abort();
        }
    }
    return 0;
}
