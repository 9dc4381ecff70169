#pragma once
// Reading the AirPlay tool's output: whole lines out of the chunks a pipe gives (a line split
// across two reads is joined, never lost), UTF-8 checks, and the redaction that keeps secrets
// out of debug echoes.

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
