#pragma once
// The phone remote playing the Mac's sound itself, as the host speaker: when it may offer
// to play, the name it announces, its own row among the Mac's rows, whether its playback
// ends with the remote connection, and the sentence that says why playback ended.
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remotekit/guestplay/guest_speaker.h"
#include "remotekit/remote/remote_records.h"
#include "remotekit/sendspin/guest_link.h"

namespace ondrel {

struct HostSpeaker {
    // How the remote connection ended.
    enum class RemoteEnd { left, lost };

    // The longest announced name, in characters as a person sees them.
    static constexpr std::size_t maxNameCharacters = 40;

    // The Mac's join link to play through, unless the phone is a demo, already plays or
    // listens with its microphone, or the link does not read.
    static std::optional<GuestLink> link(const std::optional<std::string>& guestLink, bool isDemo,
                                         bool alreadyPlaying, bool listening);
    // The device name cleaned, trimmed and cut to 40 characters; "This iPhone" when
    // nothing is left or the name is just the model.
    static std::string name(std::string_view deviceName, std::string_view model);
    // This phone's own guest row: the first guest row whose guest id is `clientID`.
    static std::optional<RowInfo> row(const std::vector<RowInfo>& rows,
                                      const std::optional<std::string>& clientID);
    // False only when the remote connection was lost while the speaker is in: the phone
    // then keeps playing.
    static bool endsWithRemote(RemoteEnd end, bool speakerIn);
    // Why playback ended, for the phases outside the party; none while in.
    static std::optional<std::string> endedReason(GuestSpeakerState::Phase phase);
};

}  // namespace ondrel
