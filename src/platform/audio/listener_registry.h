#pragma once
// Property listeners of one audio system, shared by its backends: registration, matching and
// delivery on the main queue. Any thread may add, remove or notify (never an audio callback:
// notifying allocates). A listener removed on the main thread is never called again, even when
// a delivery for it is already queued.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio_system.h"

namespace ondrel {

class ListenerRegistry : public std::enable_shared_from_this<ListenerRegistry> {
  public:
    static std::shared_ptr<ListenerRegistry> create();

    ListenerId add(AudioObjectId object, const PropertyAddress& address, PropertyListener listener);
    bool remove(ListenerId id);
    // Queues one delivery on the main queue for every listener whose address covers this one.
    void notify(AudioObjectId object, const PropertyAddress& address);
    size_t count() const;

  private:
    ListenerRegistry() = default;
    void deliver(ListenerId id, AudioObjectId object, const PropertyAddress& address);

    struct Entry {
        ListenerId id;
        AudioObjectId object;
        PropertyAddress address;
        std::shared_ptr<const PropertyListener> listener;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    ListenerId nextId_ = 1;
};

}  // namespace ondrel
