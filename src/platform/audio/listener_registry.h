#pragma once
// Property listeners of one audio system, shared by its backends: registration, matching and
// delivery on the main queue, or on the listener's own queue. Any thread may add, remove or
// notify (never an audio callback: notifying allocates). A listener removed is never called
// again, even when a delivery for it is already queued (one already running on its own queue
// still ends).

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio_system.h"

namespace ondrel {

class ListenerRegistry : public std::enable_shared_from_this<ListenerRegistry> {
  public:
    static std::shared_ptr<ListenerRegistry> create();

    // Without a queue, deliveries go to the main queue; with one, to that queue while it exists.
    ListenerId add(AudioObjectId object, const PropertyAddress& address, PropertyListener listener,
                   std::shared_ptr<Queue> queue = nullptr);
    bool remove(ListenerId id);
    // Queues one delivery for every listener whose address covers this one.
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
        bool ownQueue = false;
        std::weak_ptr<Queue> queue;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    ListenerId nextId_ = 1;
};

}  // namespace ondrel
