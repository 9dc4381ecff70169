// Feeds arbitrary output of the AirPlay tool, in pieces as a pipe delivers them, through the
// line splitter and the readers of its status lines. The lines must be those a plain re-scan of
// the stream gives; values read from a line are finite and within what they can mean;
// redaction leaves no secret behind.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/airplay/tool_output.h"

namespace {

// The splitter's rules written as plainly as possible.
struct Reference {
    bool splitAtCarriageReturn;
    size_t max;
    std::string partial;
    bool discarding = false;

    void end(std::vector<std::string>& lines) {
        if (!splitAtCarriageReturn && !partial.empty() && partial.back() == '\r') {
            partial.pop_back();
        }
        if (!partial.empty()) lines.push_back(partial);
        partial.clear();
    }
    std::vector<std::string> feed(std::string_view chunk) {
        std::vector<std::string> lines;
        for (const char c : chunk) {
            if (c == '\n' || (splitAtCarriageReturn && c == '\r')) {
                end(lines);
                discarding = false;
            } else if (!discarding) {
                partial.push_back(c);
                if (partial.size() == max) {
                    lines.push_back(partial);
                    partial.clear();
                    discarding = true;
                }
            }
        }
        return lines;
    }
};

constexpr std::string_view kRedacted = "<redacted>";

void checkStatusLine(const std::string& line, const std::vector<std::string>& secrets) {
    for (const char* name : {"timing", "lead_ms", "at_unix_ms", "mode", "state",
                             "total_shifted_frames", "sample_rate"}) {
        const auto value = ondrel::statusField(name, line);
        if (!value) continue;
        if (value->find(' ') != std::string::npos || line.find(*value) == std::string::npos) {
            abort();
        }
        if (const auto number = ondrel::statusNumber(*value); number && !std::isfinite(*number)) {
            abort();
        }
    }
    // The values the sender takes stay within what they can mean.
    if (const auto lead = ondrel::statusLeadMs(line)) {
        if (!(*lead >= 0 && *lead <= ondrel::kMaxToolLatencyMs)) abort();
    }
    if (const auto start = ondrel::statusStartUnixMs(line)) {
        if (!(*start > 0 && *start <= 1e13)) abort();
    }
    if (const auto shift = ondrel::statusReanchorShiftMs(line)) {
        if (!(std::fabs(*shift) <= ondrel::kMaxToolLatencyMs)) abort();
    }

    if (const auto codePoints = ondrel::decodeUtf8(line)) {
        if (ondrel::encodeUtf8(*codePoints) != line) abort();
    }

    // Nothing after "CREDENTIALS:" survives.
    const std::string hidden = ondrel::redactSecrets(line, {});
    for (size_t at = hidden.find("CREDENTIALS:"); at != std::string::npos;
         at = hidden.find("CREDENTIALS:", at + 1)) {
        const std::string_view rest = std::string_view(hidden).substr(at + 12);
        if (!rest.starts_with(" <redacted>")) abort();
        const std::string_view after = rest.substr(11);
        if (!after.empty() && after.front() != '\r' && after.front() != '\n') abort();
    }
    // No secret survives (secrets made of characters the marker itself does not use, so that
    // the marker cannot spell one).
    const std::string redacted = ondrel::redactSecrets(line, secrets);
    for (const std::string& secret : secrets) {
        if (!secret.empty() && redacted.find(secret) != std::string::npos) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Byte 0: line-ending mode and read size; byte 1: line limit; byte 2: secret length.
    const bool splitAtCarriageReturn = data[0] & 1;
    const size_t piece = 1 + (data[0] >> 1) % 64;
    const size_t max = 1 + data[1];
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t secretLength = std::min<size_t>(data[2] % 12, rest.size());
    std::string secret;
    for (const char c : rest.substr(0, secretLength)) {
        if (kRedacted.find(c) == std::string_view::npos) secret.push_back(c);
    }
    rest.remove_prefix(secretLength);
    const std::vector<std::string> secrets{secret, "hunter2"};

    ondrel::LineSplitter splitter(splitAtCarriageReturn, max);
    Reference reference{splitAtCarriageReturn, max, {}};
    for (size_t at = 0; at < rest.size(); at += piece) {
        const std::string_view chunk = rest.substr(at, std::min(piece, rest.size() - at));
        const std::vector<std::string> lines = splitter.feed(chunk);
        if (lines != reference.feed(chunk)) abort();
        for (const std::string& line : lines) {
            if (line.empty() || line.size() > max || line.find('\n') != std::string::npos) abort();
            checkStatusLine(line, secrets);
        }
    }
    std::vector<std::string> last;
    reference.end(last);
    const std::optional<std::string> tail = splitter.finish();
    if (tail.has_value() != !last.empty() || (tail && *tail != last.front())) abort();
    if (tail) checkStatusLine(*tail, secrets);
    return 0;
}
