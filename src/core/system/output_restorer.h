#pragma once
// Moves the computer's default and system outputs to the capture driver while sending, and puts
// them back afterwards. The default output it left is persisted under "pendingRestoreUID" until
// it really is back, so that a crash never strands the computer on the capture driver: the next
// launch, or the output guard, hands the output back.
//
// Main thread only (its caller, the application model, lives there).

#include <optional>
#include <string>

namespace ondrel {

class Settings;
struct AudioDevice;

class OutputRestorer {
  public:
    explicit OutputRestorer(Settings& settings) : settings_(settings) {}

    // Saves the current outputs and switches both to the capture driver. Throws
    // MultiOutputEngine::EngineError: blackHoleMissing when no capture driver is present
    // (changing nothing), coreAudio when the audio layer refuses to make it the default output
    // (sending would capture nothing; the caller restores what was saved).
    void switchToBlackHole();
    // While sending, after the sound server came back (it forgets or resets its default):
    // makes the capture driver the default and system output again; what was saved stays.
    // False when there is no driver or the layer refuses.
    bool switchBackToBlackHole();
    // Puts the saved outputs back, carrying the driver's volume to the default one, and forgets
    // them. "pendingRestoreUID" is cleared only once the default output really was set back.
    // Does nothing when nothing was saved.
    void restore();
    // While the default output is the capture driver: makes a real device the default and system
    // output and answers its name. None (and nothing changed) otherwise, or when no real device
    // exists.
    std::optional<std::string> handBackIfStranded();

    const std::optional<std::string>& savedDefaultUID() const { return savedDefaultUID_; }
    const std::optional<std::string>& savedSystemUID() const { return savedSystemUID_; }

  private:
    // A device that exists and is not a capture device.
    static std::optional<AudioDevice> usable(const std::optional<std::string>& uid);
    static std::optional<AudioDevice> firstRealOutput();

    Settings& settings_;
    std::optional<std::string> savedDefaultUID_;
    std::optional<std::string> savedSystemUID_;
};

}  // namespace ondrel
