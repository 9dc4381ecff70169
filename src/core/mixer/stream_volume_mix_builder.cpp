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
}  // namespace

StreamVolumeMixBuilder::StreamVolumeMixBuilder(std::shared_ptr<Queue> writeQueue,
                                               std::shared_ptr<LoweredStreams> record)
    : writeQueue_(std::move(writeQueue)),
      volumes_(std::make_shared<StreamVolumes>(std::move(record))) {
    std::weak_ptr<StreamVolumes> volumes = volumes_;
    settling_ = SettlingStreams::create(
        writeQueue_,
        [volumes](uint32_t object, float gain) {
            if (auto v = volumes.lock()) v->set(object, gain);
        },
        [report = setElsewhere_, volumes, queue = std::weak_ptr<Queue>(writeQueue_)](
            uint32_t object, float volume, float gain) {
            // Set above its own volume: that is the stream's own volume from now on.
            if (gain > 1) {
                if (auto q = queue.lock()) {
                    q->async([volumes, object, volume] {
                        if (auto v = volumes.lock()) v->raiseOwn(object, volume);
                    });
                }
            }
            if (*report) (*report)(object, std::min(gain, 1.0f));
        });
}

std::optional<Mix> StreamVolumeMixBuilder::build(const std::string& id, const AppGain& gain,
                                                 const std::string& outputUID, float) {
    std::vector<uint32_t> written;
    for (uint32_t object : gain.objects) {
        const AudioStatus status = volumes_->set(object, gain.gain);
        if (status != kAudioNoError) {
            logSystemf(LogLevel::error, kCategory, "no stream volume for %{public}s: %d",
                       {id, static_cast<long long>(status)});
            for (uint32_t done : written) {
                settling_->forget(done);
                volumes_->restore(done);
            }
            return std::nullopt;
        }
        written.push_back(object);
    }
    for (uint32_t object : gain.objects) {
        settling_->watch(object, volumes_->own(object), gain.gain);
    }
    return Mix{gain.objects, outputUID, gain.gain};
}

void StreamVolumeMixBuilder::setGain(Mix& mix, float gain) {
    mix.gain = gain;
    for (uint32_t object : mix.objects) settling_->setGain(object, gain);
    writeQueue_->async([objects = mix.objects, gain, volumes = volumes_] {
        for (uint32_t object : objects) volumes->set(object, gain);
    });
}

void StreamVolumeMixBuilder::admit(uint32_t object, float gain) {
    if (volumes_->set(object, gain) != kAudioNoError) return;
    settling_->watch(object, volumes_->own(object), gain);
}

void StreamVolumeMixBuilder::release(uint32_t object) {
    settling_->forget(object);
    volumes_->restore(object);
}

void StreamVolumeMixBuilder::crossfade(Mix& old, Mix& replacement) {
    destroy(old, replacement.objects);
}

void StreamVolumeMixBuilder::destroy(Mix& mix, const std::vector<uint32_t>& spare) {
    for (uint32_t object : mix.objects) {
        if (std::find(spare.begin(), spare.end(), object) == spare.end()) {
            settling_->forget(object);
            volumes_->restore(object);
        }
    }
}

}  // namespace ondrel
