#pragma once
// One PIN pairing attempt with one AirPlay receiver: the outside tool runs in its pairing mode,
// the receiver shows a code, the user's code goes to the tool's standard input, and the tool
// prints the new credential or fails. Events reach the owner through onEvent on the main
// thread.
//
// Threads: made, started, fed (submitPIN), cancelled and destroyed on the main thread; the
// tool's output and its end are read on the run's I/O thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/airplay/airplay_receiver.h"
#include "core/airplay/tool_process.h"
#include "core/settings/airplay_credential.h"
#include "platform/process/named_pipe.h"

namespace ondrel {

class AirPlayPairing {
  public:
    struct Event {
        enum class Kind {
            paired,       // `credential` holds the new credential
            failed,       // `text` says why, for the user
            connecting,   // the tool was launched
            awaitingPIN,  // the receiver shows its code; the tool waits for it
        };
        Kind kind = Kind::connecting;
        AirPlayCredential credential;
        std::string text;

        static Event paired(AirPlayCredential credential) {
            return {Kind::paired, std::move(credential), {}};
        }
        static Event failed(std::string text) { return {Kind::failed, {}, std::move(text)}; }
        static Event of(Kind kind) { return {kind, {}, {}}; }
        bool operator==(const Event&) const = default;
    };

    static constexpr size_t credentialLength = 192;
    // The English text of a wrong code (the source string of what is told).
    static constexpr const char* wrongCodeText = "Wrong code — try again";

    struct Options {
        std::optional<std::filesystem::path> pipeFolder;  // privateRuntimeDir() when absent
    };

    AirPlayPairing(std::filesystem::path binaryURL, AirPlayReceiver receiver, std::string dacp);
    AirPlayPairing(std::filesystem::path binaryURL, AirPlayReceiver receiver, std::string dacp,
                   Options options);
    // Ends a tool that still runs and removes the command pipe.
    ~AirPlayPairing();
    AirPlayPairing(const AirPlayPairing&) = delete;
    AirPlayPairing& operator=(const AirPlayPairing&) = delete;

    std::function<void(const Event&)> onEvent;

    // Launches the tool; `connecting` or `failed` follows (always after start() returned).
    void start();
    // Passes the code's digits (of any script, as ASCII digits) and a line feed to the tool;
    // does nothing when the code has no digit. Never blocks.
    void submitPIN(const std::string& pin);
    // Ends the tool (SIGTERM) and cleans up; emits nothing itself.
    void cancel();

    // The decimal digits of `pin`, each as its ASCII digit; every other character (other
    // numerals included) is dropped.
    static std::string pinDigits(std::string_view pin);
    // Whether the line carries "403" as a token of its own (not inside a longer number or word).
    static bool mentions403(std::string_view line);
    // The text shown when the receiver does not allow this computer, translated.
    static std::string notAllowedText(const std::string& receiverName);

  private:
    void readOutput(const std::string& line);
    void readError(const std::string& line);
    void onToolExit(const ExitStatus& status);
    void fail(const std::string& text);
    void emit(const Event& event);
    void cleanup();

    const std::filesystem::path binaryURL_;
    const AirPlayReceiver receiver_;
    const std::string dacp_;
    const Options options_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::mutex mutex_;  // guards finished_, lastError_ and pipe_
    bool finished_ = false;
    std::optional<std::string> lastError_;
    NamedPipe pipe_;

    std::unique_ptr<ToolProcess> tool_;
    ToolInput input_;  // main thread
};

}  // namespace ondrel
