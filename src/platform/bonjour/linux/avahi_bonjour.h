#pragma once
// Bonjour over the Avahi daemon (libavahi-client on the system D-Bus named by
// DBUS_SYSTEM_BUS_ADDRESS). Avahi's own thread runs the client; its callbacks only post work to
// the main queue. When the daemon is not running yet, browses and advertisements wait for it
// and resolutions fail at once; when it goes away, every browsed service is reported removed
// and everything is set up again once it is back.

#include <memory>

#include "platform/bonjour/bonjour.h"

namespace ondrel {

class AvahiBonjour final : public Bonjour {
  public:
    AvahiBonjour();
    ~AvahiBonjour() override;
    AvahiBonjour(const AvahiBonjour&) = delete;
    AvahiBonjour& operator=(const AvahiBonjour&) = delete;

    // Whether the daemon answers now. Any thread.
    bool running() const override;

    std::unique_ptr<BonjourOperation> browse(const std::string& type, const std::string& domain,
                                             BrowseHandler handler) override;
    std::unique_ptr<BonjourOperation> resolve(const ServiceInstance& service,
                                              ResolveHandler handler) override;
    std::unique_ptr<BonjourAdvert> advertise(const std::string& name, const std::string& type,
                                             uint16_t port, const TxtRecord& txt,
                                             AdvertHandler handler) override;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace ondrel
