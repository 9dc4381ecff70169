#include "remotekit/guestplay/host_speaker.h"

#include "platform/text/name_text.h"
#include "remotekit/guestplay/guest_words.h"

namespace ondrel {

std::optional<GuestLink> HostSpeaker::link(const std::optional<std::string>& guestLink, bool isDemo,
                                           bool alreadyPlaying, bool listening) {
    if (isDemo || alreadyPlaying || listening || !guestLink) return std::nullopt;
    return GuestLink::fromJoinURL(*guestLink);
}

std::string HostSpeaker::name(std::string_view deviceName, std::string_view model) {
    const std::string trimmed =
        NameText::trimmed(NameText::cleaned(deviceName, NameText::LineBreaks::asSpaces));
    if (trimmed.empty() || trimmed == model) return "This iPhone";
    return NameText::prefix(trimmed, maxNameCharacters);
}

std::optional<RowInfo> HostSpeaker::row(const std::vector<RowInfo>& rows,
                                        const std::optional<std::string>& clientID) {
    if (!clientID) return std::nullopt;
    for (const RowInfo& r : rows) {
        if (r.kind == RowInfo::Kind::guest && r.guestID == clientID) return r;
    }
    return std::nullopt;
}

bool HostSpeaker::endsWithRemote(RemoteEnd end, bool speakerIn) {
    return !(end == RemoteEnd::lost && speakerIn);
}

std::optional<std::string> HostSpeaker::endedReason(GuestSpeakerState::Phase phase) {
    using Phase = GuestSpeakerState::Phase;
    switch (phase) {
        case Phase::joining:
        case Phase::playing:
        case Phase::paused:
        case Phase::reconnecting:
            return std::nullopt;
        case Phase::join:
            return GuestWords::text("Lost the computer, so this iPhone stopped playing.");
        case Phase::removed:
            return GuestWords::text("The computer removed this iPhone as a speaker.");
        case Phase::full:
            return GuestWords::text("The computer has 12 phones playing already.");
        case Phase::unsupported:
            return GuestWords::text("The computer sent audio this iPhone can\u2019t play.");
    }
    return std::nullopt;
}

}  // namespace ondrel
