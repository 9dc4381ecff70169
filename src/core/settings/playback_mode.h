#pragma once
// The user's choice between one common delay group and a fast group that plays as early as it
// can; persisted by its raw value. Any thread.

#include <array>
#include <optional>
#include <string_view>

namespace ondrel {

enum class PlaybackMode { together, instant };

const std::array<PlaybackMode, 2>& allPlaybackModes();
const char* rawValue(PlaybackMode mode);  // "Together", "Instant"
// Exact, case-sensitive match of the raw value.
std::optional<PlaybackMode> playbackModeFromRawValue(std::string_view raw);
// English source string; the views translate it.
const char* displayName(PlaybackMode mode);

}  // namespace ondrel
