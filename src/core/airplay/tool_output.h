#pragma once
// Reading the AirPlay tool's output: whole lines out of the chunks a pipe gives (a line split
// across two reads is joined, never lost), the values of its status lines, UTF-8 checks, and
// the redaction that keeps secrets out of debug echoes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf8.h"

namespace ondrel {

// Cuts a stream of chunks into lines. One thread at a time.
class LineSplitter {
  public:
    // Lines end at a line feed, and also at a carriage return when `splitAtCarriageReturn`
    // is set (a "\r\n" ending never leaves a stray "\r" either way). A line longer than
    // `maxLineBytes` is cut there and the rest of it dropped, so a runaway tool cannot make us
    // hold unbounded text.
    explicit LineSplitter(bool splitAtCarriageReturn = false, size_t maxLineBytes = 64 * 1024)
        : splitAtCarriageReturn_(splitAtCarriageReturn), max_(maxLineBytes) {}

    // The lines that `chunk` completes, without their endings; empty lines are dropped. A
    // trailing part without an ending waits for the next chunk.
    std::vector<std::string> feed(std::string_view chunk);
    // At the end of the stream: the last unterminated line, if any.
    std::optional<std::string> finish();

  private:
    bool splitAtCarriageReturn_;
    size_t max_;
    std::string partial_;
    bool discarding_ = false;  // inside the dropped rest of an overlong line
};

// The value of "name=value" among the space-separated pieces of `line`.
std::optional<std::string> statusField(std::string_view name, std::string_view line);
// A number as the tool writes it: the whole text, finite; else nothing.
std::optional<double> statusNumber(std::string_view text);

// The values the sender takes from the tool's status lines. Each is nothing when it is
// missing, not a finite number or outside what it can mean, so that no absurd value from the
// tool reaches a sum or the latency the user sees.
inline constexpr double kMaxToolLatencyMs = 60'000;
// "lead_ms" of a "[STATUS] latency" line: 0 to kMaxToolLatencyMs.
std::optional<double> statusLeadMs(std::string_view line);
// "at_unix_ms" of a "[STATUS] started" line: after 1970 and before the year 2286, in ms.
std::optional<double> statusStartUnixMs(std::string_view line);
// The shift of a "[STATUS] REANCHOR" line in ms: total_shifted_frames at sample_rate (1 kHz to
// 1 MHz), at most kMaxToolLatencyMs either way (positive: the stream was moved later).
std::optional<double> statusReanchorShiftMs(std::string_view line);

// The Unicode code points of UTF-8 text; nullopt when it is not valid UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view codePoints);
// decodeUtf8Lossy() comes from platform/text.

// The text that a debug echo may show: whatever follows "CREDENTIALS:" on a line, and every
// occurrence of the given secrets (passwords, credentials), replaced by "<redacted>".
std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets);

// An argument list for a debug line: the value after "--auth" or "--password" is redacted.
std::string describeArguments(const std::vector<std::string>& arguments);

}  // namespace ondrel
