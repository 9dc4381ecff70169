// The engine object's state, start, stop and capture.

#include "core/engine/multi_output_engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/engine/audio_devices.h"
#include "core/engine/engine_core.h"
#include "core/engine/engine_log.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"
#include "platform/clock/clock.h"
#include "platform/crypto/uuid_text.h"
#include "platform/dispatch/dispatch.h"
#include "ring_engine/ring_engine.h"

namespace ondrel {

namespace {

constexpr double kRateWaitSec = 1.0;
constexpr double kRatePollSec = 0.005;
constexpr int kTapProofTries = 20;
constexpr double kTapProofStepSec = 0.05;

std::optional<MultiOutputEngine::CaptureKind> forcedCapture() {
    const char* value = std::getenv("ONDREL_CAPTURE");
    if (!value) return std::nullopt;
    return MultiOutputEngine::captureKindFromRawValue(value);
}

// The driver's nominal rate once it reads `target`, or the last value read when the deadline
// passes (none when the reads were failing then). Sleeps through clock() so that tests wait in
// virtual time.
std::optional<double> waitForRate(AudioObjectId device, double target, double timeoutSec) {
    const double deadline = monotonicNow() + timeoutSec;
    for (;;) {
        const auto rate = readProperty<double>(audioSystem(), device, {kPropNominalRate});
        if (rate && *rate == target) return rate;
        if (monotonicNow() >= deadline) return rate;
        clock().sleepFor(kRatePollSec);
    }
}

void logIfSlow(const char* step, double sinceSec) {
    const double took = monotonicNow() - sinceSec;
    if (took <= 1.0) return;
    char text[128];
    std::snprintf(text, sizeof text, "%s took %.1f s", step, took);
    engineLog(text);
}

TapDescription tapDescription(const std::string& uuid, const std::string& sourceUID,
                              const std::vector<AudioObjectId>& exclusions) {
    TapDescription description;
    description.name = "OndrelCapture";
    description.uuid = uuid;
    description.deviceUID = sourceUID;
    description.stream = 0;
    description.excludedProcesses = exclusions;
    description.isPrivate = true;
    description.mutesSource = false;  // the driver keeps playing what the tap hears
    return description;
}

// Runs an undo when the scope ends, unless dismissed first.
class ScopeGuard {
  public:
    explicit ScopeGuard(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~ScopeGuard() {
        if (undo_) undo_();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    void dismiss() { undo_ = nullptr; }

  private:
    std::function<void()> undo_;
};

}  // namespace

// ---- names and errors ----

const char* MultiOutputEngine::rawValue(CaptureKind kind) {
    return kind == CaptureKind::tap ? "tap" : "input";
}

std::optional<MultiOutputEngine::CaptureKind> MultiOutputEngine::captureKindFromRawValue(
    std::string_view raw) {
    if (raw == "tap") return CaptureKind::tap;
    if (raw == "input") return CaptureKind::input;
    return std::nullopt;
}

MultiOutputEngine::EngineError::EngineError(Case c, std::string uid, int32_t status, double rateHz)
    : case_(c), uid_(std::move(uid)), status_(status), rateHz_(rateHz) {
    switch (case_) {
        case Case::deviceNotFound:
            text_ = "deviceNotFound(\"" + uid_ + "\")";
            break;
        case Case::coreAudio:
            text_ = "coreAudio(" + std::to_string(status_) + ")";
            break;
        case Case::blackHoleWrongRate:
            text_ = "blackHoleWrongRate(" + engineNumberText(rateHz_) + ")";
            break;
        case Case::blackHoleMissing:
            text_ = "blackHoleMissing";
            break;
    }
}

MultiOutputEngine::EngineError MultiOutputEngine::EngineError::deviceNotFound(std::string uid) {
    return EngineError(Case::deviceNotFound, std::move(uid), 0, 0);
}
MultiOutputEngine::EngineError MultiOutputEngine::EngineError::coreAudio(int32_t status) {
    return EngineError(Case::coreAudio, "", status, 0);
}
MultiOutputEngine::EngineError MultiOutputEngine::EngineError::blackHoleWrongRate(double rateHz) {
    return EngineError(Case::blackHoleWrongRate, "", 0, rateHz);
}
MultiOutputEngine::EngineError MultiOutputEngine::EngineError::blackHoleMissing() {
    return EngineError(Case::blackHoleMissing, "", 0, 0);
}

bool MultiOutputEngine::EngineError::operator==(const EngineError& other) const {
    if (case_ != other.case_) return false;
    switch (case_) {
        case Case::deviceNotFound:
            return uid_ == other.uid_;
        case Case::coreAudio:
            return status_ == other.status_;
        case Case::blackHoleWrongRate:
            // Equal payloads; two NaN rates count as the same report.
            return rateHz_ == other.rateHz_ || (std::isnan(rateHz_) && std::isnan(other.rateHz_));
        case Case::blackHoleMissing:
            return true;
    }
    return false;
}

// ---- life ----

MultiOutputEngine::MultiOutputEngine()
    : self_(std::make_shared<MultiOutputEngine*>(this)),
      core_(Core::make()),
      eng_(core_->eng),
      openQueue_(dispatcher().makeConcurrentQueue("com.quennet.ondrel.output-open")),
      aggregateUID_("com.quennet.ondrel.capture.aggregate." + randomUUIDText()) {
    nominalRates_.fill(kReEngineRate);
    volumes_.fill(1.0);
    captureTapUUID_ = randomUUIDText();
}

MultiOutputEngine::~MultiOutputEngine() {
    stop();
    // Everything queued for this engine now finds it gone; opens still in flight keep the ring
    // engine and their callback record alive until they are torn down.
    self_.reset();
}

re_engine* MultiOutputEngine::ringEngine() const {
    return eng_;
}

// ---- start and stop ----

void MultiOutputEngine::start() {
    if (running_) return;
    const double began = monotonicNow();

    const std::optional<AudioDevice> driver = AudioDevices::captureDevice(AudioDevices::all());
    if (!driver) throw EngineError::blackHoleMissing();

    AudioSystem& system = audioSystem();
    const PropertyAddress rateAddress{kPropNominalRate};
    if (propertyIsSettable(system, driver->id, rateAddress)) {
        system.setProperty(driver->id, rateAddress, PropertyValue{kReEngineRate});
    }
    const double rate =
        waitForRate(driver->id, kReEngineRate, kRateWaitSec).value_or(kReEngineRate);
    if (rate != kReEngineRate) throw EngineError::blackHoleWrongRate(rate);

    re_engine_reset(eng_);
    beginCapture(*driver);  // throws coreAudio
    running_ = true;
    logIfSlow("capture setup", began);

    const double openingBegan = monotonicNow();
    for (int slot = 0; slot < maxOutputs; ++slot) {
        if (!configuredUIDs_[slot]) continue;
        try {
            openOutput(slot);
        } catch (const EngineError&) {
            // A missing device does not fail the start; the device-list watch brings it back.
        }
    }
    logIfSlow("opening outputs", openingBegan);
}

void MultiOutputEngine::stop() {
    if (!running_) return;
    unwatchCaptureRate();
    unwatchMasterVolume();
    for (int slot = 0; slot < maxOutputs; ++slot) closeOutput(slot);
    endCapture();
    running_ = false;
}

// ---- capture ----

void MultiOutputEngine::beginCapture(const AudioDevice& driver) {
    const std::optional<CaptureKind> forced = forcedCapture();
    if (forced != CaptureKind::input && startTapCapture(driver)) {
        captureKind_ = CaptureKind::tap;
    } else {
        startInputCapture(driver);  // throws coreAudio
        captureKind_ = CaptureKind::input;
    }
    watchMasterVolume(driver.id);
    watchCaptureRate(driver.id);
    captureDriverId_ = driver.id;
    watchCaptureRunning();
}

void MultiOutputEngine::endCapture() {
    unwatchCaptureRate();
    unwatchMasterVolume();
    if (captureRunningListener_ != kNoListener) {
        audioSystem().removePropertyListener(captureRunningListener_);
    }
    captureRunningListener_ = kNoListener;
    stopCapture();
    captureDriverId_ = kAudioObjectUnknown;
}

void MultiOutputEngine::watchCaptureRunning() {
    const Weak weak = self_;
    const AudioObjectId device = inputDevice_;
    auto listener = [weak, device](AudioObjectId, const PropertyAddress&) {
        const auto self = weak.lock();
        if (!self || !(*self)->running_ || (*self)->inputDevice_ != device) return;
        const auto on = readProperty<uint32_t>(audioSystem(), device, {kPropDeviceIsRunning});
        if (!on || *on == 0) (*self)->onCaptureEnded();
    };
    ListenerId id = kNoListener;
    if (audioSystem().addPropertyListener(device, {kPropDeviceIsRunning}, listener, id) ==
        kAudioNoError) {
        captureRunningListener_ = id;
    }
}

void MultiOutputEngine::onCaptureEnded() {
    engineLog("capture stream ended by the sound server");
    endCapture();
    reconcileCapture(AudioDevices::all());
}

void MultiOutputEngine::reconcileCapture(const std::vector<AudioDevice>& present) {
    if (!running_) return;
    const std::optional<AudioDevice> driver = AudioDevices::captureDevice(present);
    if (captureDriverId_ != kAudioObjectUnknown && (!driver || driver->id != captureDriverId_)) {
        engineLog("capture driver went away");
        endCapture();
    }
    if (captureDriverId_ != kAudioObjectUnknown || !driver) return;
    // The driver's rate is fixed when it is made: one at another rate is left until it changes.
    const auto rate = readProperty<double>(audioSystem(), driver->id, {kPropNominalRate});
    if (rate && *rate != kReEngineRate) {
        engineLog("capture driver came back at " + engineNumberText(*rate));
        return;
    }
    try {
        beginCapture(*driver);
    } catch (const EngineError& error) {
        engineLog("capture not taken up again: " + error.description());
        return;
    }
    engineLog("capture taken up again");
    if (auto callback = onCaptureRestarted) callback();
}

bool MultiOutputEngine::startTapCapture(const AudioDevice& source) {
    AudioSystem& system = audioSystem();
    captureTapUUID_ = randomUUIDText();
    captureSourceUID_ = source.uid;
    const TapDescription description =
        tapDescription(captureTapUUID_, captureSourceUID_, captureExclusions_);

    // Each step's undo is armed once the step succeeds; a step that fails returns, and the armed
    // undos run in reverse order.
    AudioObjectId tap = kAudioObjectUnknown;
    AudioStatus status = system.createProcessTap(description, tap);
    if (status != kAudioNoError || tap == kAudioObjectUnknown) {
        engineLog("tap not created, err=" + std::to_string(status));
        return false;
    }
    ScopeGuard destroyTap([&] { system.destroyProcessTap(tap); });

    AggregateDescription aggregate;
    aggregate.name = "Ondrel Capture";
    aggregate.uid = aggregateUID_;
    aggregate.isPrivate = true;
    aggregate.taps = {AggregateTap{captureTapUUID_, false}};
    aggregate.subDeviceUIDs = {};
    aggregate.clockDeviceUID = source.uid;
    AudioObjectId device = kAudioObjectUnknown;
    status = system.createAggregateDevice(aggregate, device);
    if (status != kAudioNoError || device == kAudioObjectUnknown) {
        engineLog("aggregate not created, err=" + std::to_string(status));
        return false;
    }
    ScopeGuard destroyAggregate([&] { system.destroyAggregateDevice(device); });

    IOProcId proc = kNoIOProc;
    status = system.createIOProc(device, &re_input_ioproc, core_->input.get(), proc);
    if (status != kAudioNoError || proc == kNoIOProc) {
        engineLog("tap IOProc not created, err=" + std::to_string(status));
        return false;
    }
    ScopeGuard destroyProc([&] { system.destroyIOProc(device, proc); });
    status = system.startIOProc(device, proc);
    if (status != kAudioNoError) {
        engineLog("tap IO would not start, err=" + std::to_string(status));
        return false;
    }
    ScopeGuard stopProc([&] { system.stopIOProc(device, proc); });

    // A tap can start and still deliver nothing; only frames in the ring prove it works.
    const uint64_t before = re_engine_frames_written(eng_);
    bool grew = false;
    for (int attempt = 0; attempt < kTapProofTries && !grew; ++attempt) {
        clock().sleepFor(kTapProofStepSec);
        grew = re_engine_frames_written(eng_) != before;
    }
    if (!grew) {
        engineLog("tap started but never wrote a frame");
        return false;
    }

    engineLog("capturing through the tap, aggregate=" + std::to_string(device));
    for (ScopeGuard* kept : {&stopProc, &destroyProc, &destroyAggregate, &destroyTap}) {
        kept->dismiss();
    }
    tapID_ = tap;
    aggregateID_ = device;
    inputDevice_ = device;
    inputProc_ = proc;
    return true;
}

void MultiOutputEngine::startInputCapture(const AudioDevice& driver) {
    AudioSystem& system = audioSystem();
    IOProcId proc = kNoIOProc;
    AudioStatus status = system.createIOProc(driver.id, &re_input_ioproc, core_->input.get(), proc);
    if (status != kAudioNoError || proc == kNoIOProc) {
        if (proc != kNoIOProc) system.destroyIOProc(driver.id, proc);
        throw EngineError::coreAudio(status);
    }
    status = system.startIOProc(driver.id, proc);
    if (status != kAudioNoError) {
        system.destroyIOProc(driver.id, proc);
        throw EngineError::coreAudio(status);
    }
    inputDevice_ = driver.id;
    inputProc_ = proc;
}

void MultiOutputEngine::stopCapture() {
    AudioSystem& system = audioSystem();
    if (inputProc_ != kNoIOProc && inputDevice_ != kAudioObjectUnknown) {
        system.stopIOProc(inputDevice_, inputProc_);
        system.destroyIOProc(inputDevice_, inputProc_);
    }
    inputProc_ = kNoIOProc;
    inputDevice_ = kAudioObjectUnknown;
    if (aggregateID_ != kAudioObjectUnknown) system.destroyAggregateDevice(aggregateID_);
    aggregateID_ = kAudioObjectUnknown;
    if (tapID_ != kAudioObjectUnknown) system.destroyProcessTap(tapID_);
    tapID_ = kAudioObjectUnknown;
}

void MultiOutputEngine::watchCaptureRate(AudioObjectId driver) {
    const Weak weak = self_;
    auto listener = [weak, driver](AudioObjectId, const PropertyAddress&) {
        const auto self = weak.lock();
        if (!self) return;
        MultiOutputEngine& engine = **self;
        if (!engine.running_ || engine.captureDevice_ != driver) return;
        const auto rate = readProperty<double>(audioSystem(), driver, {kPropNominalRate});
        if (!rate || !(*rate > 0) || *rate == kReEngineRate) return;
        engineLog("capture rate moved to " + engineNumberText(*rate) + " while running");
        if (auto callback = engine.onCaptureRateChanged) callback(*rate);
    };
    ListenerId id = kNoListener;
    if (audioSystem().addPropertyListener(driver, {kPropNominalRate}, listener, id) !=
        kAudioNoError) {
        return;
    }
    captureDevice_ = driver;
    captureRateListener_ = id;
}

void MultiOutputEngine::unwatchCaptureRate() {
    if (captureRateListener_ != kNoListener) {
        audioSystem().removePropertyListener(captureRateListener_);
    }
    captureRateListener_ = kNoListener;
    captureDevice_ = kAudioObjectUnknown;
}

void MultiOutputEngine::excludeFromCapture(std::vector<AudioObjectId> processes) {
    std::sort(processes.begin(), processes.end());
    if (processes == captureExclusions_) return;
    captureExclusions_ = std::move(processes);
    if (tapID_ == kAudioObjectUnknown) return;  // used by the next tap capture
    const TapDescription description =
        tapDescription(captureTapUUID_, captureSourceUID_, captureExclusions_);
    const AudioStatus status =
        audioSystem().setProperty(tapID_, {kPropTapDescription}, PropertyValue{description});
    engineLog("capture leaves out " + std::to_string(captureExclusions_.size()) +
              " mixer processes, status " + std::to_string(status));
}

}  // namespace ondrel
