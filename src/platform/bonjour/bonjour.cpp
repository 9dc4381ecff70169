#include "platform/bonjour/bonjour.h"

#include <atomic>

#include "platform/bonjour/linux/avahi_bonjour.h"

namespace ondrel {

namespace {
std::atomic<Bonjour*> gInstalled{nullptr};
}  // namespace

Bonjour& bonjour() {
    if (Bonjour* installed = gInstalled.load(std::memory_order_acquire)) return *installed;
    // Made on first use and kept for the life of the process, like the daemon connection it holds.
    static AvahiBonjour* system = new AvahiBonjour();
    return *system;
}

void setBonjour(Bonjour* instance) {
    gInstalled.store(instance, std::memory_order_release);
}

}  // namespace ondrel
