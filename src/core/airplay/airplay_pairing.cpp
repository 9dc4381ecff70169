#include "core/airplay/airplay_pairing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "core/airplay/airplay_debug.h"
#include "core/airplay/airplay_sender.h"
#include "core/airplay/tool_output.h"
#include "core/netout/network_identity.h"
#include "core/system/localized_text.h"
#include "platform/crypto/uuid_text.h"
#include "platform/dispatch/dispatch.h"
#include "platform/process/process_error.h"
#include "platform/process/signals.h"

namespace ondrel {

namespace {

// The zero of every run of ten decimal digits (general category Nd) in Unicode 15; each run
// holds the digits 0 to 9 in order.
constexpr std::array<char32_t, 68> kDigitZeros = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0,
};

std::optional<int> decimalDigit(char32_t c) {
    const auto after = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), c);
    if (after == kDigitZeros.begin()) return std::nullopt;
    const char32_t zero = *(after - 1);
    if (c - zero >= 10) return std::nullopt;
    return static_cast<int>(c - zero);
}

// Unicode space separators and the horizontal tab.
bool isSpaceOrTab(char32_t c) {
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string trimmed(std::u32string text) {
    size_t start = 0;
    while (start < text.size() && isSpaceOrTab(text[start])) ++start;
    size_t end = text.size();
    while (end > start && isSpaceOrTab(text[end - 1])) --end;
    return text.substr(start, end - start);
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                   [&](char a, char b) { return lower(a) == lower(b); });
    return found != text.end();
}

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

std::string removeAll(std::string text, std::string_view what) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
    return text;
}

}  // namespace

AirPlayPairing::AirPlayPairing(std::filesystem::path binaryURL, AirPlayReceiver receiver,
                               std::string dacp)
    : AirPlayPairing(std::move(binaryURL), std::move(receiver), std::move(dacp), Options{}) {}

AirPlayPairing::AirPlayPairing(std::filesystem::path binaryURL, AirPlayReceiver receiver,
                               std::string dacp, Options options)
    : binaryURL_(std::move(binaryURL)),
      receiver_(std::move(receiver)),
      dacp_(std::move(dacp)),
      options_(std::move(options)) {}

AirPlayPairing::~AirPlayPairing() {
    if (tool_) tool_->stopReading();
    tool_.reset();  // ends a tool that still runs
    std::lock_guard lock(mutex_);
    pipe_.remove();
}

std::string AirPlayPairing::pinDigits(std::string_view pin) {
    const auto decoded = decodeUtf8(pin);
    const std::u32string codePoints = decoded ? *decoded : *decodeUtf8(decodeUtf8Lossy(pin));
    std::string digits;
    for (const char32_t c : codePoints) {
        if (const auto digit = decimalDigit(c)) digits.push_back(static_cast<char>('0' + *digit));
    }
    return digits;
}

bool AirPlayPairing::mentions403(std::string_view line) {
    for (size_t at = line.find("403"); at != std::string_view::npos;
         at = line.find("403", at + 1)) {
        const bool before = at == 0 || !isWordCharacter(line[at - 1]);
        const bool after = at + 3 >= line.size() || !isWordCharacter(line[at + 3]);
        if (before && after) return true;
    }
    return false;
}

std::string AirPlayPairing::notAllowedText(const std::string& receiverName) {
    return trFormat(
        "%@ does not allow this computer. On it, open System Settings → General → AirDrop & "
        "Handoff → AirPlay Receiver and set “Allow AirPlay for” to “Anyone on the same "
        "network”.",
        {isolated(receiverName)});
}

void AirPlayPairing::start() {
    if (tool_) return;
    if (!receiver_.host) {
        fail("unresolved host");
        return;
    }
    try {
        const std::string name = "ondrel-pair-" + randomUUIDText() + ".fifo";
        NamedPipe pipe =
            options_.pipeFolder ? makeNamedPipeIn(*options_.pipeFolder, name) : makeNamedPipe(name);
        std::lock_guard lock(mutex_);
        pipe_ = std::move(pipe);
    } catch (const std::exception& error) {
        fail(std::string("cannot make command pipe: ") + error.what());
        return;
    }

    SpawnOptions spawn;
    spawn.executable = binaryURL_.string();
    spawn.arguments = {"--pair-setup",
                       "--name",
                       networkSenderName(),
                       "--port",
                       std::to_string(receiver_.port),
                       "--dacp",
                       dacp_,
                       "--cmdpipe",
                       pipe_.path().string(),
                       *receiver_.host};
    spawn.environmentOverrides = {{"SKERRIN_SETUP_TIMEOUT_MS", "180000"},
                                  {"SKERRIN_PAIR_TIMEOUT_MS", "25000"}};
    try {
        tool_ = std::make_unique<ToolProcess>(spawn, true);
    } catch (const ProcessError& error) {
        const std::string why = error.error() != 0 ? std::strerror(error.error()) : error.what();
        fail(trFormat("cannot launch pairing: %@", {why}));
        cleanup();
        return;
    }
    input_ = ToolInput(tool_->takeStdin());
    emit(Event::of(Event::Kind::connecting));
    tool_->startReading(
        [this](ToolStream stream, const std::string& line) {
            if (stream == ToolStream::output) {
                readOutput(line);
            } else {
                readError(line);
            }
        },
        [this](const ExitStatus& status) { onToolExit(status); });
}

void AirPlayPairing::submitPIN(const std::string& pin) {
    const std::string digits = pinDigits(pin);
    if (digits.empty()) return;
    input_.writeNow(digits + "\n");  // a code that cannot be written now is dropped
}

void AirPlayPairing::cancel() {
    if (tool_ && tool_->isRunning()) tool_->signal(process_signal::terminate);
    cleanup();
}

void AirPlayPairing::readOutput(const std::string& line) {
    if (airplayDebug()) writeAirPlayDebug("[pair-out] " + redactSecrets(line, {}) + "\n");
    static constexpr std::string_view kMarker = "CREDENTIALS:";
    const size_t marker = line.find(kMarker);
    if (marker != std::string::npos) {
        const auto rest = decodeUtf8(line.substr(marker + kMarker.size()));
        if (!rest) return;
        const std::u32string credential = trimmed(*rest);
        if (credential.size() == credentialLength) {
            {
                std::lock_guard lock(mutex_);
                finished_ = true;
            }
            emit(Event::paired({dacp_, encodeUtf8(credential)}));
        }
        return;
    }
    if (containsIgnoringCase(line, "enter the PIN") ||
        containsIgnoringCase(line, "enter PIN code")) {
        emit(Event::of(Event::Kind::awaitingPIN));
    }
}

void AirPlayPairing::readError(const std::string& line) {
    if (airplayDebug()) writeAirPlayDebug("[pair-err] " + redactSecrets(line, {}) + "\n");
    if (line.find("needs a literal") != std::string::npos ||
        line.find("[ERROR]") != std::string::npos) {
        std::lock_guard lock(mutex_);
        lastError_ = removeAll(line, "[ERROR] ");
    }
    if (line.find("waiting for the PIN entry") != std::string::npos) {
        emit(Event::of(Event::Kind::awaitingPIN));
    } else if (line.find("wrong PIN") != std::string::npos) {
        fail(tr("Wrong code — try again"));
    } else if (mentions403(line) || line.find("rejected") != std::string::npos) {
        fail(notAllowedText(receiver_.name));
    }
}

void AirPlayPairing::onToolExit(const ExitStatus& status) {
    std::optional<std::string> text;
    {
        std::lock_guard lock(mutex_);
        if (!finished_) {
            const int code = status.exited ? status.code : status.signal;
            text = lastError_.value_or(trFormat("pairing ended (%@)", {std::to_string(code)}));
        }
    }
    if (text) fail(*text);
    cleanup();
}

void AirPlayPairing::fail(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;  // only the first failure is told
        finished_ = true;
    }
    emit(Event::failed(text));
}

void AirPlayPairing::emit(const Event& event) {
    mainQueue().async([this, weak = std::weak_ptr<int>(alive_), event] {
        if (weak.lock() && onEvent) onEvent(event);
    });
}

void AirPlayPairing::cleanup() {
    if (tool_) tool_->stopReading();
    std::lock_guard lock(mutex_);
    pipe_.remove();
}

}  // namespace ondrel
