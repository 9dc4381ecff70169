#pragma once
// An in-process Bonjour for tests: services published here, or advertised through it, are seen
// by its browses, and each resolution answers as the test set it to (at once, late, with an
// error, or never). Every handler goes through the main queue, so a TestLoop drives it in
// virtual time. Main thread only.

#include <memory>
#include <vector>

#include "platform/bonjour/bonjour.h"

namespace ondrel {

class MemoryBonjour final : public Bonjour {
  public:
    struct Service {
        ServiceInstance instance;
        TxtRecord txt;
        std::string hostName;  // what a resolution reports
        std::string address;
        uint16_t port = 0;
    };
    enum class Answer {
        found,   // the service as published at the time of the answer
        failed,  // an error
        silent,  // no answer at all
    };

    MemoryBonjour();
    ~MemoryBonjour() override;

    // Adds a service, or updates one of the same instance (browses see a TXT change).
    void publish(const Service& service);
    void withdraw(const ServiceInstance& instance);
    // How resolutions of `instance` answer from now on, `delaySeconds` after they start.
    void setAnswer(const ServiceInstance& instance, Answer answer, double delaySeconds = 0);

    // Resolutions started for `instance`, and those still waiting for their answer.
    int resolutionsStarted(const ServiceInstance& instance) const;
    int resolutionsPending() const;
    int activeBrowses() const;
    // Everything announced now, advertisements included.
    std::vector<Service> services() const;
    // What running() answers (true at first), as a daemon that stops or starts again.
    void setRunning(bool running) { running_ = running; }
    bool running() const override { return running_; }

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
    bool running_ = true;
};

}  // namespace ondrel
