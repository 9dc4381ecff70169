#include "platform/audio/listener_registry.h"

#include <algorithm>
#include <utility>

#include "platform/dispatch/dispatch.h"

namespace ondrel {

std::shared_ptr<ListenerRegistry> ListenerRegistry::create() {
    return std::shared_ptr<ListenerRegistry>(new ListenerRegistry());
}

ListenerId ListenerRegistry::add(AudioObjectId object, const PropertyAddress& address,
                                 PropertyListener listener, std::shared_ptr<Queue> queue) {
    std::lock_guard lock(mutex_);
    const ListenerId id = nextId_++;
    entries_.push_back(Entry{id, object, address,
                             std::make_shared<const PropertyListener>(std::move(listener)),
                             queue != nullptr, queue});
    return id;
}

bool ListenerRegistry::remove(ListenerId id) {
    // The listener is destroyed after the lock is let go: its captures may add or remove
    // listeners of this same registry as they go.
    std::shared_ptr<const PropertyListener> removed;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [id](const Entry& entry) { return entry.id == id; });
        if (it == entries_.end()) return false;
        removed = std::move(it->listener);
        entries_.erase(it);
    }
    return true;
}

size_t ListenerRegistry::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ListenerRegistry::notify(AudioObjectId object, const PropertyAddress& address) {
    std::vector<std::pair<ListenerId, std::shared_ptr<Queue>>> matching;
    bool toMain = false;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.object != object || !addressMatches(entry.address, address)) continue;
            std::shared_ptr<Queue> queue = entry.queue.lock();
            if (entry.ownQueue && !queue) continue;  // its queue is gone, and its owner with it
            toMain = toMain || !queue;
            matching.emplace_back(entry.id, std::move(queue));
        }
    }
    if (matching.empty()) return;
    std::weak_ptr<ListenerRegistry> weak = weak_from_this();
    Queue* main = toMain ? &mainQueue() : nullptr;
    for (const auto& [id, queue] : matching) {
        (queue ? *queue : *main).async([weak, id = id, object, address] {
            if (auto self = weak.lock()) self->deliver(id, object, address);
        });
    }
}

void ListenerRegistry::deliver(ListenerId id, AudioObjectId object,
                               const PropertyAddress& address) {
    std::shared_ptr<const PropertyListener> listener;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [id](const Entry& entry) { return entry.id == id; });
        if (it == entries_.end()) return;
        listener = it->listener;
    }
    if (*listener) (*listener)(object, address);
}

}  // namespace ondrel
