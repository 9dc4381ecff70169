#include "platform/audio/audio_system.h"

#include <atomic>

#include "platform/audio/audio_properties.h"
#include "platform/audio/listener_registry.h"

namespace ondrel {

namespace {

// The system before a backend is installed: a system object with no devices.
class EmptyAudioSystem final : public AudioSystem {
  public:
    bool hasProperty(AudioObjectId object, const PropertyAddress& address) override {
        return object == kAudioObjectSystem && address.scope == kScopeGlobal &&
               address.element == kElementMain &&
               (address.selector == kPropDevices || address.selector == kPropDefaultOutput ||
                address.selector == kPropSystemOutput);
    }
    AudioStatus isPropertySettable(AudioObjectId object, const PropertyAddress& address,
                                   bool& settable) override {
        if (!hasProperty(object, address)) return unknown(object);
        settable = false;
        return kAudioNoError;
    }
    AudioStatus getProperty(AudioObjectId object, const PropertyAddress& address,
                            PropertyValue& value, const PropertyValue*) override {
        if (!hasProperty(object, address)) return unknown(object);
        if (address.selector == kPropDevices) {
            value = ObjectList{};
        } else {
            value = uint32_t{kAudioObjectUnknown};
        }
        return kAudioNoError;
    }
    AudioStatus setProperty(AudioObjectId object, const PropertyAddress& address,
                            const PropertyValue&) override {
        return hasProperty(object, address) ? kAudioErrorNotSettable : unknown(object);
    }
    using AudioSystem::addPropertyListener;
    AudioStatus addPropertyListener(AudioObjectId object, const PropertyAddress& address,
                                    PropertyListener listener, ListenerId& id,
                                    std::shared_ptr<Queue> queue) override {
        if (object != kAudioObjectSystem) return kAudioErrorBadObject;
        id = listeners_->add(object, address, std::move(listener), std::move(queue));
        return kAudioNoError;
    }
    AudioStatus removePropertyListener(ListenerId id) override {
        return listeners_->remove(id) ? kAudioNoError : kAudioErrorBadId;
    }
    AudioStatus createIOProc(AudioObjectId, AudioDeviceIOProc, void*, IOProcId&) override {
        return kAudioErrorBadObject;
    }
    AudioStatus destroyIOProc(AudioObjectId, IOProcId) override { return kAudioErrorBadObject; }
    AudioStatus startIOProc(AudioObjectId, IOProcId) override { return kAudioErrorBadObject; }
    AudioStatus stopIOProc(AudioObjectId, IOProcId) override { return kAudioErrorBadObject; }
    AudioStatus createProcessTap(const TapDescription&, AudioObjectId&) override {
        return kAudioErrorBadValue;
    }
    AudioStatus destroyProcessTap(AudioObjectId) override { return kAudioErrorBadObject; }
    AudioStatus createAggregateDevice(const AggregateDescription&, AudioObjectId&) override {
        return kAudioErrorBadValue;
    }
    AudioStatus destroyAggregateDevice(AudioObjectId) override { return kAudioErrorBadObject; }

  private:
    static AudioStatus unknown(AudioObjectId object) {
        return object == kAudioObjectSystem ? kAudioErrorUnknownProperty : kAudioErrorBadObject;
    }
    std::shared_ptr<ListenerRegistry> listeners_ = ListenerRegistry::create();
};

EmptyAudioSystem& emptySystem() {
    static EmptyAudioSystem instance;
    return instance;
}

std::atomic<AudioSystem*> gSystem{nullptr};

}  // namespace

AudioSystem& audioSystem() {
    AudioSystem* installed = gSystem.load(std::memory_order_acquire);
    return installed ? *installed : emptySystem();
}

void setAudioSystem(AudioSystem* system) {
    gSystem.store(system, std::memory_order_release);
}

ScopedAudioSystem::ScopedAudioSystem(AudioSystem& system)
    : previous_(gSystem.load(std::memory_order_acquire)) {
    setAudioSystem(&system);
}

ScopedAudioSystem::~ScopedAudioSystem() {
    setAudioSystem(previous_);
}

}  // namespace ondrel
