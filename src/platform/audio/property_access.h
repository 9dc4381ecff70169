#pragma once
// Typed reads and writes over AudioSystem, for callers that only need "the value or none".

#include <optional>
#include <variant>

#include "platform/audio/audio_system.h"

namespace ondrel {

// The property's value when it can be read and has type T; none otherwise.
template <class T>
std::optional<T> readProperty(AudioSystem& system, AudioObjectId object,
                              const PropertyAddress& address,
                              const PropertyValue* qualifier = nullptr) {
    PropertyValue value;
    if (system.getProperty(object, address, value, qualifier) != kAudioNoError) return std::nullopt;
    if (const T* typed = std::get_if<T>(&value)) return *typed;
    return std::nullopt;
}

// False when the property is missing or cannot be written.
inline bool propertyIsSettable(AudioSystem& system, AudioObjectId object,
                               const PropertyAddress& address) {
    bool settable = false;
    return system.isPropertySettable(object, address, settable) == kAudioNoError && settable;
}

}  // namespace ondrel
