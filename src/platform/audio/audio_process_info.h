#pragma once
// What the audio layer knows of one process object (a sound server playback stream): who plays
// it and how loud it is set. Backends keep one per stream; SimAudio scripts them.

#include <cstdint>
#include <string>

#include "platform/audio/property_value.h"

namespace ondrel {

struct AudioProcessInfo {
    uint32_t pid = 0;          // 0: the stream names no process
    std::string appId;         // application.id
    std::string appName;       // application.name (as sent: clean it before showing)
    std::string binary;        // executable file name
    std::string flatpakId;     // the Flatpak app id of a sandboxed client
    std::string role;          // media.role
    std::string iconName;      // application.icon_name (a theme icon name)
    std::string restoreKey;    // the key under which the server remembers its volume
    uint32_t serverIndex = 0;  // the server's own index of the stream
    uint32_t device = 0;       // the server's index of the sink it plays into
    bool playing = false;      // not paused (corked)
    float volume = 1.0f;       // linear, 0...1
    bool volumeWritable = true;
    bool muted = false;  // the stream's own mute flag

    friend bool operator==(const AudioProcessInfo&, const AudioProcessInfo&) = default;
};

// True for the selectors of a process object.
bool isProcessSelector(uint32_t selector);
// The value of a process selector; false for any other selector.
bool readProcessProperty(const AudioProcessInfo& process, uint32_t selector, PropertyValue& value);

}  // namespace ondrel
