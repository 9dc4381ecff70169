// Microphones on the sound server: every source that is not a sink's monitor becomes an input
// device (not listed in 'dev#'), and 'dIn ' is the server's default source when it is one of
// them. A monitor as the default source means there is no microphone.

#include <algorithm>

#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_state.h"

namespace ondrel {

using Impl = PulseAudioSystem::Impl;

PulseSink* Impl::sourceById(AudioObjectId id) {
    auto it = std::find_if(sources.begin(), sources.end(),
                           [id](const PulseSink& source) { return source.id == id; });
    return it == sources.end() ? nullptr : &*it;
}

AudioObjectId Impl::defaultInputId() {
    for (const PulseSink& source : sources) {
        if (source.name == defaultSourceName) return source.id;
    }
    return kAudioObjectUnknown;
}

void Impl::onSourceInfo(const pa_source_info& info) {
    if (info.monitor_of_sink != PA_INVALID_INDEX) return;
    auto it = std::find_if(sources.begin(), sources.end(),
                           [&](const PulseSink& source) { return source.index == info.index; });
    PulseSink* source = it == sources.end() ? nullptr : &*it;
    const bool added = source == nullptr;
    if (added) {
        sources.emplace_back();
        source = &sources.back();
        source->id = nextObjectId++;
        source->inputStream = nextObjectId++;
        source->index = info.index;
        source->isSource = true;
    }
    const PulseSink before = *source;
    source->name = info.name ? info.name : "";
    source->description = info.description ? info.description : "";
    source->monitorSource = source->name;
    source->rateHz = info.sample_spec.rate;
    source->channels = info.sample_spec.channels;
    source->format = info.sample_spec.format;
    source->channelMap = info.channel_map;
    source->transport = kTransportUnknown;
    if (before.rateHz != 0 && before.rateHz != source->rateHz) {
        listeners->notify(source->id, {kPropNominalRate});
    }
    if (before.description != source->description) listeners->notify(source->id, {kPropName});
    noteDefaultInput();
    if (added) probeDefaultsIfMissing();
}

void Impl::onSourceRemoved(uint32_t index) {
    auto it = std::find_if(sources.begin(), sources.end(),
                           [index](const PulseSink& source) { return source.index == index; });
    if (it == sources.end()) return;
    const AudioObjectId id = it->id;
    for (auto& [procId, proc] : procs) {
        if (proc->device == id) proc->running = false;
    }
    sources.erase(it);
    listeners->notify(id, {kPropIsAlive});
    noteDefaultInput();
}

void Impl::forgetSources() {
    std::vector<PulseSink> gone;
    gone.swap(sources);
    for (const PulseSink& source : gone) listeners->notify(source.id, {kPropIsAlive});
    defaultSourceName.clear();
    noteDefaultInput();
}

void Impl::noteDefaultInput() {
    const AudioObjectId current = defaultInputId();
    if (current == shownDefaultInput) return;
    shownDefaultInput = current;
    listeners->notify(kAudioObjectSystem, {kPropDefaultInput});
}

}  // namespace ondrel
