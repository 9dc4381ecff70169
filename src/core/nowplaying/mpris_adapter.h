#pragma once
// The now-playing adapter over MPRIS, the program "ondrel-nowplaying". It drives the players
// through playerctl (and reads a player's desktop id with dbus-send), each as an argument
// vector, never through a shell.
//
//   ondrel-nowplaying stream   prints one JSON object a line while players come and go
//   ondrel-nowplaying send N   0 play, 1 pause, 2 play-pause, 4 next, 5 previous,
//                              12 back 15 s, 13 forward 15 s
//   ondrel-nowplaying seek µs  moves the followed player to that position
//
// Stream follows the playing player that started last, else the one that changed last.
// playerctl's "--follow" lines are only triggers: every field is read on its own, so titles
// holding tabs or line breaks stay whole. A record carries "title", "artist" (several joined
// by ", "), "album", "playing", "bundleIdentifier" (the player's DesktopEntry, else its bus
// name's suffix), "duration" and "elapsedTime" (seconds), "timestamp" (seconds since 1970)
// and "artworkData": the base64 of the regular file a "file://" art URL names, at most 8 MiB;
// art is never fetched from the network. A new track or player gives a full record, a pause,
// a resume or a seek a diff; {} when nothing plays.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

class MprisAdapter {
  public:
    static constexpr size_t maxArtworkBytes = size_t{8} << 20;
    // A position further than this from where the followed player should be is a seek.
    static constexpr double seekToleranceSec = 1.5;

    // The program's entry; returns its exit status.
    static int main(const std::vector<std::string>& arguments);

    // playerctl's arguments (after "--player=…") for a command number; none for others.
    static std::optional<std::vector<std::string>> commandArguments(int command);
    // playerctl's position argument for a count of microseconds; none when the text is not a
    // whole number from 0 up.
    static std::optional<std::string> seekPosition(const std::string& microseconds);
    // The local file a "file://" URL names (percent escapes decoded); none for anything else.
    static std::optional<std::string> fileFromURL(const std::string& url);
};

}  // namespace ondrel
