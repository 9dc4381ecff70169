#include "core/mixer/stream_volume_mix_builder.h"

#include <algorithm>

#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_status.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/log/log.h"

namespace ondrel {

namespace {

constexpr const char* kCategory = "mixer";

// kAudioNoError, or the status of a refused write; a stream that is gone counts as done.
// The server remembers what a client sets under the stream's restore key (on PulseAudio the
// key may be shared by every app of a media role) and starts the next stream there: once a
// lowering is acknowledged, that memory is put back to full.
AudioStatus writeVolume(uint32_t object, float gain, LoweredStreams* record) {
    AudioSystem& sys = audioSystem();
    std::optional<LoweredStream> stream;
    if (record) {
        const auto index = readProperty<uint32_t>(sys, object, {kPropProcessServerIndex});
        if (!index) return kAudioNoError;  // the stream is gone
        stream = LoweredStream{
            *index, readProperty<uint32_t>(sys, object, {kPropProcessPID}).value_or(0),
            readProperty<std::string>(sys, object, {kPropProcessRestoreKey}).value_or("")};
        if (gain < 1.0f) record->add(*stream);
    }
    const AudioStatus status = sys.setProperty(object, {kPropProcessVolume}, gain);
    if (stream && gain >= 1.0f && (status == kAudioNoError || status == kAudioErrorBadObject)) {
        record->remove(*stream);
    }
    if (status == kAudioErrorBadObject) return kAudioNoError;
    if (status != kAudioNoError || gain >= 1.0f) return status;
    PropertyValue key;
    if (sys.getProperty(object, {kPropProcessRestoreKey}, key) == kAudioNoError) {
        if (const auto* text = std::get_if<std::string>(&key); text && !text->empty()) {
            sys.setProperty(kAudioObjectSystem, {kPropRestoreKeyReset}, *text);
        }
    }
    return kAudioNoError;
}

}  // namespace

StreamVolumeMixBuilder::StreamVolumeMixBuilder(std::shared_ptr<Queue> writeQueue,
                                               std::shared_ptr<LoweredStreams> record)
    : writeQueue_(std::move(writeQueue)),
      record_(std::move(record)),
      settling_(
          SettlingStreams::create(writeQueue_, [record = record_](uint32_t object, float gain) {
              writeVolume(object, gain, record.get());
          })) {}

AudioStatus StreamVolumeMixBuilder::write(uint32_t object, float gain) {
    return writeVolume(object, gain, record_.get());
}

std::optional<Mix> StreamVolumeMixBuilder::build(const std::string& id, const AppGain& gain,
                                                 const std::string& outputUID, float) {
    std::vector<uint32_t> written;
    for (uint32_t object : gain.objects) {
        const AudioStatus status = write(object, gain.gain);
        if (status != kAudioNoError) {
            logSystemf(LogLevel::error, kCategory, "no stream volume for %{public}s: %d",
                       {id, static_cast<long long>(status)});
            for (uint32_t done : written) write(done, 1.0f);
            return std::nullopt;
        }
        written.push_back(object);
    }
    for (uint32_t object : gain.objects) settling_->watch(object, gain.gain);
    return Mix{gain.objects, outputUID, gain.gain};
}

void StreamVolumeMixBuilder::setGain(Mix& mix, float gain) {
    mix.gain = gain;
    for (uint32_t object : mix.objects) settling_->setGain(object, gain);
    writeQueue_->async([objects = mix.objects, gain, record = record_] {
        for (uint32_t object : objects) writeVolume(object, gain, record.get());
    });
}

void StreamVolumeMixBuilder::crossfade(Mix& old, Mix& replacement) {
    destroy(old, replacement.objects);
}

void StreamVolumeMixBuilder::destroy(Mix& mix, const std::vector<uint32_t>& spare) {
    for (uint32_t object : mix.objects) {
        if (std::find(spare.begin(), spare.end(), object) == spare.end()) {
            settling_->forget(object);
            write(object, 1.0f);
        }
    }
}

}  // namespace ondrel
