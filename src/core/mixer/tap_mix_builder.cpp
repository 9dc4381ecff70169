#include "core/mixer/tap_mix_builder.h"

#include <algorithm>

#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/property_access.h"
#include "platform/clock/clock.h"
#include "platform/crypto/uuid_text.h"
#include "platform/log/log.h"
#include "ring_engine/app_mixer.h"

namespace ondrel {

namespace {

constexpr const char* kCategory = "mixer";

uint32_t streamCount(AudioObjectId device, uint32_t scope) {
    const auto streams = readProperty<ObjectList>(audioSystem(), device, {kPropStreams, scope});
    return streams ? static_cast<uint32_t>(streams->size()) : 0;
}

std::optional<AudioObjectId> deviceWithUID(const std::string& uid) {
    AudioSystem& sys = audioSystem();
    const auto devices = readProperty<ObjectList>(sys, kAudioObjectSystem, {kPropDevices});
    if (!devices) return std::nullopt;
    for (AudioObjectId device : *devices) {
        if (readProperty<std::string>(sys, device, {kPropDeviceUID}) == uid) return device;
    }
    return std::nullopt;
}

// Stops and removes what a mix made, in the reverse order of making; statuses are not checked.
void unmake(AudioObjectId tap, AudioObjectId aggregate, IOProcId proc, re_app_mix* context,
            bool started) {
    AudioSystem& sys = audioSystem();
    if (proc != kNoIOProc) {
        if (started) sys.stopIOProc(aggregate, proc);
        sys.destroyIOProc(aggregate, proc);
    }
    if (aggregate != kAudioObjectUnknown) sys.destroyAggregateDevice(aggregate);
    if (tap != kAudioObjectUnknown) sys.destroyProcessTap(tap);
    re_app_mix_destroy(context);  // last: no callback can run any more
}

}  // namespace

std::optional<TapMixBuilder::Output> TapMixBuilder::currentOutput(
    std::optional<AudioObjectId> device) {
    if (!device || *device == kAudioObjectUnknown) return std::nullopt;
    AudioSystem& sys = audioSystem();
    const auto uid = readProperty<std::string>(sys, *device, {kPropDeviceUID});
    if (!uid || uid->empty()) return std::nullopt;
    const uint32_t transport =
        readProperty<uint32_t>(sys, *device, {kPropTransportType}).value_or(0);
    Output out;
    out.uid = *uid;
    std::tie(out.left, out.right) = stereoRoute(*device);
    out.inputStreams = streamCount(*device, kScopeInput);
    out.drift = transport != kTransportBluetooth && transport != kTransportBluetoothLE;
    return out;
}

std::pair<TapMixBuilder::Place, TapMixBuilder::Place> TapMixBuilder::stereoRoute(
    AudioObjectId device) {
    return stereoRoute(1, 2, streamWidths(device));
}

std::pair<TapMixBuilder::Place, TapMixBuilder::Place> TapMixBuilder::stereoRoute(
    uint32_t first, uint32_t second, const std::vector<uint32_t>& widths) {
    if (first == 0 || second == 0) {
        first = 1;
        second = 2;
    }
    auto locate = [&](uint32_t channel) {
        uint32_t i = channel - 1;
        for (size_t b = 0; b < widths.size(); ++b) {
            if (i < widths[b]) return Place{static_cast<uint32_t>(b), i};
            i -= widths[b];
        }
        return Place{0, std::min<uint32_t>(channel - 1, 1)};
    };
    return {locate(first), locate(second)};
}

std::vector<uint32_t> TapMixBuilder::streamWidths(AudioObjectId device) {
    AudioSystem& sys = audioSystem();
    const auto streams = readProperty<ObjectList>(sys, device, {kPropStreams, kScopeOutput});
    std::vector<uint32_t> widths;
    if (!streams) return widths;
    for (AudioObjectId stream : *streams) {
        const auto format = readProperty<StreamFormat>(sys, stream, {kPropStreamFormat});
        widths.push_back(format ? format->channelsPerFrame : 0);
    }
    return widths;
}

void TapMixBuilder::useOnly(uint32_t stream, AudioObjectId device, IOProcId proc) {
    AudioSystem& sys = audioSystem();
    const PropertyValue naming = StreamUsage{proc, {}};
    auto usage = readProperty<StreamUsage>(sys, device, {kPropStreamUsage, kScopeInput}, &naming);
    if (!usage || usage->streamIsOn.size() < 2) return;
    usage->ioProc = proc;
    for (size_t i = 0; i < usage->streamIsOn.size(); ++i) usage->streamIsOn[i] = i == stream;
    sys.setProperty(device, {kPropStreamUsage, kScopeInput}, *usage);
}

std::optional<Mix> TapMixBuilder::build(const std::string& id, const AppGain& gain,
                                        const std::string& outputUID, float startGain) {
    AudioSystem& sys = audioSystem();
    const std::optional<Output> output = currentOutput(deviceWithUID(outputUID));
    if (!output) {
        logSystemf(LogLevel::error, kCategory, "no output %{public}s for %{public}s",
                   {outputUID, id});
        return std::nullopt;
    }

    TapDescription tapDescription;
    tapDescription.name = kTapNamePrefix + id;
    tapDescription.uuid = randomUUIDText();
    tapDescription.processes = gain.objects;
    tapDescription.isPrivate = true;
    tapDescription.mutesSource = true;
    AudioObjectId tap = kAudioObjectUnknown;
    if (sys.createProcessTap(tapDescription, tap) != kAudioNoError) {
        logSystemf(LogLevel::error, kCategory, "no tap for %{public}s", {id});
        return std::nullopt;
    }

    AggregateDescription aggregateDescription;
    aggregateDescription.name = kAggregateName;
    aggregateDescription.uid = kAggregateUIDPrefix + randomUUIDText();
    aggregateDescription.isPrivate = true;
    aggregateDescription.taps = {{tapDescription.uuid, output->drift}};
    aggregateDescription.subDeviceUIDs = {output->uid};
    aggregateDescription.clockDeviceUID = output->uid;
    AudioObjectId aggregate = kAudioObjectUnknown;
    if (sys.createAggregateDevice(aggregateDescription, aggregate) != kAudioNoError) {
        unmake(tap, kAudioObjectUnknown, kNoIOProc, nullptr, false);
        logSystemf(LogLevel::error, kCategory, "no device for %{public}s", {id});
        return std::nullopt;
    }

    re_app_mix* context = nullptr;
    if (streamCount(aggregate, kScopeInput) == output->inputStreams + 1) {
        context = re_app_mix_create(startGain);
    }
    if (!context) {
        unmake(tap, aggregate, kNoIOProc, nullptr, false);
        logSystemf(LogLevel::error, kCategory, "unexpected device layout for %{public}s", {id});
        return std::nullopt;
    }
    re_app_mix_set_route(context, output->inputStreams, output->left.buffer, output->left.channel,
                         output->right.buffer, output->right.channel);

    IOProcId proc = kNoIOProc;
    if (sys.createIOProc(aggregate, &re_app_mix_ioproc, context, proc) != kAudioNoError ||
        proc == kNoIOProc) {
        unmake(tap, aggregate, kNoIOProc, context, false);
        return std::nullopt;
    }
    useOnly(output->inputStreams, aggregate, proc);
    if (sys.startIOProc(aggregate, proc) != kAudioNoError) {
        unmake(tap, aggregate, proc, context, false);
        logSystemf(LogLevel::error, kCategory, "could not start %{public}s", {id});
        return std::nullopt;
    }

    Mix mix;
    mix.objects = gain.objects;
    mix.outputUID = output->uid;
    mix.gain = startGain;
    mix.tap = tap;
    mix.aggregate = aggregate;
    mix.proc = proc;
    mix.context = context;
    return mix;
}

void TapMixBuilder::setGain(Mix& mix, float gain) {
    mix.gain = gain;
    if (mix.context) re_app_mix_set_gain(mix.context, gain);
}

void TapMixBuilder::crossfade(Mix& old, Mix& replacement) {
    Clock& time = clock();
    const double start = time.now();
    while (replacement.context && re_app_mix_blocks(replacement.context) == 0 &&
           time.now() - start < kFirstCycleWaitSec) {
        time.sleepFor(kFirstCyclePollSec);
    }
    setGain(old, 0);
    time.sleepFor(kFadeOutSec);
    destroy(old);
}

void TapMixBuilder::destroy(Mix& mix, const std::vector<uint32_t>&) {
    unmake(mix.tap, mix.aggregate, mix.proc, mix.context, true);
    mix.tap = kAudioObjectUnknown;
    mix.aggregate = kAudioObjectUnknown;
    mix.proc = kNoIOProc;
    mix.context = nullptr;
}

std::optional<MixCounters> TapMixBuilder::counters(const Mix& mix) const {
    if (!mix.context) return std::nullopt;
    return MixCounters{re_app_mix_blocks(mix.context), re_app_mix_heard(mix.context)};
}

}  // namespace ondrel
