#pragma once
// Status codes of the audio layer. 0 is success; failures are four-character codes so that
// a logged status says what went wrong.

#include "platform/audio/four_cc.h"
#include "platform/audio/types.h"

namespace ondrel {

inline constexpr AudioStatus kAudioErrorUnspecified = static_cast<AudioStatus>(fourCC("what"));
// The object id names nothing (or something of the wrong kind for the call).
inline constexpr AudioStatus kAudioErrorBadObject = static_cast<AudioStatus>(fourCC("!obj"));
// The object has no such property (selector, scope and element together).
inline constexpr AudioStatus kAudioErrorUnknownProperty = static_cast<AudioStatus>(fourCC("who?"));
// The value (or qualifier) is not of the property's type.
inline constexpr AudioStatus kAudioErrorBadValueType = static_cast<AudioStatus>(fourCC("!typ"));
// The value has the right type but is not acceptable (an unknown device, a negative rate).
inline constexpr AudioStatus kAudioErrorBadValue = static_cast<AudioStatus>(fourCC("!val"));
// The property exists but cannot be written.
inline constexpr AudioStatus kAudioErrorNotSettable = static_cast<AudioStatus>(fourCC("nope"));
// The call is not possible here (for instance a blocking call from the sound server's thread).
inline constexpr AudioStatus kAudioErrorIllegalOperation = static_cast<AudioStatus>(fourCC("ilop"));
// The backend cannot do this at all.
inline constexpr AudioStatus kAudioErrorUnsupported = static_cast<AudioStatus>(fourCC("unop"));
// No IO proc, listener or tap with that id.
inline constexpr AudioStatus kAudioErrorBadId = static_cast<AudioStatus>(fourCC("!id "));
// The device is gone or the sound server cannot be reached.
inline constexpr AudioStatus kAudioErrorDeviceUnavailable =
    static_cast<AudioStatus>(fourCC("!dev"));
// The sound server did not answer in time.
inline constexpr AudioStatus kAudioErrorTimeout = static_cast<AudioStatus>(fourCC("time"));

}  // namespace ondrel
