#include "core/calibration/mic_capture.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_properties.h"
#include "platform/audio/property_access.h"

namespace ondrel {

std::optional<AudioObjectId> MicCapture::defaultInputDevice() {
    auto id = readProperty<uint32_t>(audioSystem(), kAudioObjectSystem, {kPropDefaultInput});
    if (!id || *id == kAudioObjectUnknown) return std::nullopt;
    return *id;
}

std::unique_ptr<MicCapture> MicCapture::make(std::optional<AudioObjectId> device,
                                             CaptureError* error) {
    if (!device) device = defaultInputDevice();
    if (!device) {
        if (error) *error = {CaptureError::Kind::noInputDevice};
        return nullptr;
    }
    auto rate = readProperty<double>(audioSystem(), *device, {kPropNominalRate});
    const double sampleRate = rate && std::isfinite(*rate) && *rate > 0 ? *rate : 48000.0;
    return std::make_unique<MicCapture>(*device, sampleRate);
}

MicCapture::MicCapture(AudioObjectId device, double sampleRate)
    : device_(device), sampleRate_(sampleRate) {}

MicCapture::~MicCapture() {
    stop();
}

std::optional<MicCapture::CaptureError> MicCapture::start() {
    if (proc_ != kNoIOProc) return std::nullopt;
    AudioSystem& system = audioSystem();
    IOProcId id = kNoIOProc;
    if (AudioStatus status = system.createIOProc(device_, &MicCapture::ioProc, this, id);
        status != kAudioNoError) {
        return CaptureError{CaptureError::Kind::audio, status};
    }
    if (id == kNoIOProc) return CaptureError{CaptureError::Kind::audio, kAudioNoError};
    if (AudioStatus status = system.startIOProc(device_, id); status != kAudioNoError) {
        system.destroyIOProc(device_, id);
        return CaptureError{CaptureError::Kind::audio, status};
    }
    proc_ = id;
    return std::nullopt;
}

void MicCapture::stop() {
    if (proc_ == kNoIOProc) return;
    AudioSystem& system = audioSystem();
    system.stopIOProc(device_, proc_);
    system.destroyIOProc(device_, proc_);
    proc_ = kNoIOProc;
}

void MicCapture::beginWindow() {
    const auto capacity = static_cast<size_t>(sampleRate_ * kMaxWindowSec);
    std::lock_guard guard(lock_);
    buffer_.clear();
    buffer_.reserve(capacity);
    windowStartHostTime_ = 0;
    collecting_ = true;
}

std::vector<float> MicCapture::endWindow() {
    std::lock_guard guard(lock_);
    collecting_ = false;
    return buffer_;
}

uint64_t MicCapture::windowStartHostTime() {
    std::lock_guard guard(lock_);
    return buffer_.empty() ? 0 : windowStartHostTime_;
}

float MicCapture::currentLevel() {
    std::lock_guard guard(lock_);
    const size_t n = buffer_.size();
    if (n == 0) return 0;
    const auto window = static_cast<size_t>(sampleRate_ / 10);
    const size_t start = n > window ? n - window : 0;
    const size_t m = n - start;
    if (m == 0) return 0;
    float sum = 0;
    for (size_t i = start; i < n; ++i) sum += buffer_[i] * buffer_[i];
    return std::sqrt(sum / static_cast<float>(m));
}

int32_t MicCapture::ioProc(AudioObjectId, const AudioTimeStamp* now,
                           const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                           AudioBufferList*, const AudioTimeStamp*, void* clientData) {
    auto* self = static_cast<MicCapture*>(clientData);
    if (!self || !inputData) return 0;
    uint64_t firstSampleHostTime = 0;
    if (inputTime && (inputTime->flags & kTimeStampHostTimeValid)) {
        firstSampleHostTime = inputTime->hostTime;
    } else if (now && (now->flags & kTimeStampHostTimeValid)) {
        firstSampleHostTime = now->hostTime;
    }
    self->append(*inputData, firstSampleHostTime);
    return 0;
}

void MicCapture::append(const AudioBufferList& input, uint64_t firstSampleHostTime) {
    // The main thread holds the lock only briefly; a cycle that meets it is dropped.
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock() || !collecting_) return;
    if (input.count == 0 || !input.buffers) return;
    const AudioBuffer& first = input.buffers[0];
    const uint32_t channels = first.channels;
    const size_t samples = first.byteSize / 4;
    if (!first.data || channels == 0 || samples < channels) return;
    const auto* data = static_cast<const float*>(first.data);
    const size_t frames = std::min(samples / channels, buffer_.capacity() - buffer_.size());
    if (buffer_.empty() && frames > 0) windowStartHostTime_ = firstSampleHostTime;
    for (size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (uint32_t c = 0; c < channels; ++c) sum += data[f * channels + c];
        buffer_.push_back(sum / static_cast<float>(channels));
    }
}

}  // namespace ondrel
