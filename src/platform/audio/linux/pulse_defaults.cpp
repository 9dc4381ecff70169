// The server's default sink and source as this connection knows them.
//
// PipeWire's PulseAudio server can miss its own defaults for a client that connects while it
// is still setting up that client: it then names placeholders ("@DEFAULT_SINK@") to that
// client until the defaults next change, and sends no change event, so the client would know
// no default output at all. A placeholder therefore never replaces a name we know, and while
// this connection's last answer named placeholders and devices exist, a short second
// connection made for the purpose reads the real names (a new client is set up afresh).

#include <algorithm>
#include <cstring>

#include "platform/audio/audio_properties.h"
#include "platform/audio/linux/pulse_state.h"

namespace ondrel {

using Impl = PulseAudioSystem::Impl;

namespace {

constexpr int kMaxProbes = 20;
constexpr pa_usec_t kProbeSpacingUsec = 250'000;
constexpr pa_usec_t kProbeTimeoutUsec = 2'000'000;  // a probe that never answers is let go

// "@DEFAULT_SINK@", "@DEFAULT_SOURCE@", "@DEFAULT_MONITOR@": no device's name has this form.
bool placeholder(const std::string& name) {
    return name.size() > 2 && name.front() == '@' && name.back() == '@';
}

}  // namespace

void Impl::onServerInfo(const pa_server_info& info, bool fromProbe) {
    quantumReports = info.server_name && std::strstr(info.server_name, "PipeWire") != nullptr;
    // PipeWire's server gives its graph's default rate as the default sample rate.
    const uint32_t graphRate = quantumReports ? info.sample_spec.rate : 0;
    if (graphRate != graphRateHz) {
        graphRateHz = graphRate;
        // The devices listed already have a new rate to the engine.
        const auto tell = [this](const PulseSink& device) {
            listeners->notify(device.id, {kPropNominalRate});
            for (AudioObjectId stream : {device.outputStream, device.inputStream}) {
                if (stream) listeners->notify(stream, {kPropStreamFormat});
            }
        };
        if (ready) {
            std::for_each(sinks.begin(), sinks.end(), tell);
            std::for_each(sources.begin(), sources.end(), tell);
        }
    }
    if (options.placeholderDefaults && !fromProbe) {
        takeDefaults("@DEFAULT_SINK@", "@DEFAULT_SOURCE@", false);
        return;
    }
    takeDefaults(info.default_sink_name ? info.default_sink_name : "",
                 info.default_source_name ? info.default_source_name : "", fromProbe);
}

void Impl::takeDefaults(const std::string& sink, const std::string& source, bool fromProbe) {
    const bool named = placeholder(sink) || placeholder(source);
    if (!fromProbe) {
        placeholdersNamed = named;
    } else if (!named) {
        placeholdersNamed = false;  // the probe found the real ones
    }
    if (!placeholder(source) || defaultSourceName.empty() || placeholder(defaultSourceName)) {
        defaultSourceName = source;
        noteDefaultInput();
    }
    const bool keepSink =
        placeholder(sink) && !defaultSinkName.empty() && !placeholder(defaultSinkName);
    // While our own change waits for the server, any other answer is from before it.
    if (!keepSink && (pendingDefaultSink.empty() || sink == pendingDefaultSink)) {
        pendingDefaultSink.clear();
        defaultSinkName = sink;
        noteDefaultOutput();
    }
    probeDefaultsIfMissing();
}

void Impl::requestServerInfo() {
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* raw) {
            if (info) static_cast<Impl*>(raw)->onServerInfo(*info);
        },
        this);
    if (op) pa_operation_unref(op);
}

bool Impl::defaultsMissing() const {
    return placeholdersNamed && (!sinks.empty() || !sources.empty());
}

void Impl::probeDefaultsIfMissing() {
    if (!defaultsMissing()) {
        defaultProbes = 0;
        return;
    }
    if (defaultsProbe || defaultsProbeTimer) return;
    scheduleDefaultsProbe(defaultProbes == 0 ? 0 : kProbeSpacingUsec);
}

void Impl::scheduleDefaultsProbe(pa_usec_t afterUsec) {
    if (shuttingDown) return;
    if (defaultsProbeTimer) mainloop->api()->time_free(defaultsProbeTimer);
    defaultsProbeTimer = mainloop->timerIn(
        afterUsec,
        [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* raw) {
            auto* self = static_cast<Impl*>(raw);
            a->time_free(event);
            self->defaultsProbeTimer = nullptr;
            // A finished probe is let go here, outside its own callbacks.
            self->releaseDefaultsProbe();
            if (!self->ready || !self->defaultsMissing() || self->defaultProbes == kMaxProbes) {
                return;
            }
            ++self->defaultProbes;
            self->startDefaultsProbe();
        },
        this);
}

void Impl::startDefaultsProbe() {
    defaultsProbe = pa_context_new(mainloop->api(), options.clientName.c_str());
    if (!defaultsProbe) {
        scheduleDefaultsProbe(kProbeSpacingUsec);
        return;
    }
    pa_context_set_state_callback(
        defaultsProbe,
        [](pa_context* probe, void* raw) { static_cast<Impl*>(raw)->onDefaultsProbeState(probe); },
        this);
    const char* server = options.serverAddress.empty() ? nullptr : options.serverAddress.c_str();
    const bool connecting =
        pa_context_connect(defaultsProbe, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    scheduleDefaultsProbe(connecting ? kProbeTimeoutUsec : kProbeSpacingUsec);
}

void Impl::onDefaultsProbeState(pa_context* probe) {
    const pa_context_state_t state = pa_context_get_state(probe);
    if (state == PA_CONTEXT_READY) {
        pa_operation* op = pa_context_get_server_info(
            probe,
            [](pa_context*, const pa_server_info* info, void* raw) {
                auto* self = static_cast<Impl*>(raw);
                if (info && self->ready) self->onServerInfo(*info, true);
                self->scheduleDefaultsProbe(self->defaultsMissing() ? kProbeSpacingUsec : 0);
                self->mainloop->signal();  // the connection's first wait may be for this
            },
            this);
        if (op) {
            pa_operation_unref(op);
            return;
        }
    } else if (PA_CONTEXT_IS_GOOD(state)) {
        return;
    }
    scheduleDefaultsProbe(kProbeSpacingUsec);
}

void Impl::releaseDefaultsProbe() {
    if (!defaultsProbe) return;
    pa_context_set_state_callback(defaultsProbe, nullptr, nullptr);
    pa_context_disconnect(defaultsProbe);
    pa_context_unref(defaultsProbe);
    defaultsProbe = nullptr;
}

void Impl::expectDefaultSink(const std::string& name) {
    defaultSinkName = name;
    pendingDefaultSink = name;
    noteDefaultOutput();
    // After a second the server's word counts again, whatever it says.
    if (pendingDefaultTimer) mainloop->api()->time_free(pendingDefaultTimer);
    pendingDefaultTimer = mainloop->timerIn(
        1'000'000,
        [](pa_mainloop_api* a, pa_time_event* event, const timeval*, void* raw) {
            auto* self = static_cast<Impl*>(raw);
            a->time_free(event);
            self->pendingDefaultTimer = nullptr;
            self->pendingDefaultSink.clear();
            if (self->ready) self->requestServerInfo();
        },
        this);
}

void Impl::noteDefaultOutput() {
    const AudioObjectId currentDefault = defaultOutputId();
    if (currentDefault != shownDefault) {
        shownDefault = currentDefault;
        listeners->notify(kAudioObjectSystem, {kPropDefaultOutput});
    }
    const AudioObjectId currentSystem = systemOutputId();
    if (currentSystem != shownSystem) {
        shownSystem = currentSystem;
        listeners->notify(kAudioObjectSystem, {kPropSystemOutput});
    }
}

}  // namespace ondrel
