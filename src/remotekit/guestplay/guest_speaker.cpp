#include "remotekit/guestplay/guest_speaker.h"

#include <cmath>

#include "remotekit/sendspin/guest_link.h"

namespace ondrel {

bool GuestSpeaker::plays(int sampleRate, int channels, int bitDepth) {
    return sampleRate == 48000 && channels == 2 && bitDepth == 16;
}

int64_t GuestSpeaker::playoutStartUs(double heardAt, double offset, double headroomMs) {
    const auto serverUs = static_cast<int64_t>(std::round((heardAt + offset) * 1'000'000.0));
    return serverUs - static_cast<int64_t>(std::trunc(headroomMs * 1000.0));
}

bool GuestSpeakerState::isIn() const {
    return phase == Phase::joining || phase == Phase::playing || phase == Phase::paused ||
           phase == Phase::reconnecting;
}

bool GuestSpeakerState::join() {
    if (isIn()) return false;
    phase = Phase::joining;
    lostSince.reset();
    return true;
}

void GuestSpeakerState::leave() {
    phase = Phase::join;
    lostSince.reset();
}

void GuestSpeakerState::hello() {
    if (phase == Phase::reconnecting) phase = Phase::joining;
    if (phase == Phase::joining || phase == Phase::playing || phase == Phase::paused) {
        lostSince.reset();
    }
}

bool GuestSpeakerState::streamStarted(int sampleRate, int channels, int bitDepth) {
    if (!isIn()) return false;
    lostSince.reset();
    if (GuestSpeaker::plays(sampleRate, channels, bitDepth)) {
        phase = Phase::playing;
        return true;
    }
    phase = Phase::unsupported;
    return false;
}

void GuestSpeakerState::streamEnded() {
    if (phase == Phase::joining || phase == Phase::playing) phase = Phase::paused;
}

void GuestSpeakerState::idle() {
    if (phase == Phase::joining) phase = Phase::paused;
}

bool GuestSpeakerState::lost(int closeCode, const std::optional<std::string_view>& status,
                             double at) {
    if (!isIn()) return false;
    if (closeCode == GuestLink::closeRemoved || status == "removed") {
        phase = Phase::removed;
        lostSince.reset();
        return false;
    }
    if (closeCode == GuestLink::closeFull || status == "full") {
        phase = Phase::full;
        lostSince.reset();
        return false;
    }
    if (!lostSince) lostSince = at;
    if (at - *lostSince < GuestSpeaker::patience) {
        phase = Phase::reconnecting;
        return true;
    }
    phase = Phase::join;
    lostSince.reset();
    return false;
}

std::pair<std::optional<double>, double> GuestRenderClock::read(
    std::optional<std::optional<double>> newOffset, std::optional<double> newLatency) {
    if (newOffset) offset = *newOffset;
    if (newLatency) latency = *newLatency;
    return {offset, latency};
}

}  // namespace ondrel
