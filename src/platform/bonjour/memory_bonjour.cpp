#include "platform/bonjour/memory_bonjour.h"

#include <algorithm>
#include <map>

#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

std::string plainDomain(std::string domain) {
    if (domain.empty()) return "local";
    if (domain.back() == '.') domain.pop_back();
    return domain;
}

bool sameDomain(const std::string& a, const std::string& b) {
    return plainDomain(a) == plainDomain(b);
}

}  // namespace

// Not file-local: MemoryBonjour::Impl, a member of a class with linkage, holds it.
namespace memory_bonjour_parts {
struct OpState {
    bool active = true;
};
}  // namespace memory_bonjour_parts
using memory_bonjour_parts::OpState;

struct MemoryBonjour::Impl {
    struct BrowseEntry {
        std::shared_ptr<OpState> state;
        std::string type, domain;
        BrowseHandler handler;
    };
    struct AnswerRule {
        Answer answer = Answer::found;
        double delaySeconds = 0;
    };
    struct PendingResolve {
        std::shared_ptr<OpState> state;
    };

    std::vector<Service> services;
    std::vector<BrowseEntry> browses;
    std::map<ServiceInstance, AnswerRule> answers;
    std::map<ServiceInstance, int> started;
    std::vector<std::weak_ptr<OpState>> pending;

    Service* find(const ServiceInstance& instance) {
        for (Service& service : services) {
            if (service.instance.name == instance.name && service.instance.type == instance.type &&
                sameDomain(service.instance.domain, instance.domain)) {
                return &service;
            }
        }
        return nullptr;
    }

    void post(const std::shared_ptr<OpState>& state, const BrowseHandler& handler,
              BrowseEvent event) {
        mainQueue().async([state, handler, event = std::move(event)] {
            if (state->active) handler(event);
        });
    }

    void notify(BrowseEvent::Kind kind, const Service& service) {
        std::erase_if(browses, [](const BrowseEntry& entry) { return !entry.state->active; });
        for (const BrowseEntry& entry : browses) {
            if (entry.type != service.instance.type ||
                !sameDomain(entry.domain, service.instance.domain)) {
                continue;
            }
            post(entry.state, entry.handler,
                 {kind, service.instance,
                  kind == BrowseEvent::Kind::removed ? TxtRecord{} : service.txt});
        }
    }

    void publish(const Service& service) {
        if (Service* existing = find(service.instance)) {
            const bool txtChanged = existing->txt != service.txt;
            *existing = service;
            if (txtChanged) notify(BrowseEvent::Kind::changed, service);
            return;
        }
        services.push_back(service);
        notify(BrowseEvent::Kind::added, service);
    }

    void withdraw(const ServiceInstance& instance) {
        Service* existing = find(instance);
        if (!existing) return;
        const Service gone = *existing;
        services.erase(services.begin() + (existing - services.data()));
        notify(BrowseEvent::Kind::removed, gone);
    }
};

namespace {

class MemoryOperation final : public BonjourOperation {
  public:
    explicit MemoryOperation(std::shared_ptr<OpState> state) : state_(std::move(state)) {}
    ~MemoryOperation() override { cancel(); }
    void cancel() override { state_->active = false; }

  private:
    std::shared_ptr<OpState> state_;
};

class MemoryAdvert final : public BonjourAdvert {
  public:
    MemoryAdvert(std::weak_ptr<MemoryBonjour::Impl> impl, std::shared_ptr<OpState> state,
                 MemoryBonjour::Service service)
        : impl_(std::move(impl)), state_(std::move(state)), service_(std::move(service)) {}
    ~MemoryAdvert() override { cancel(); }

    void cancel() override {
        if (!state_->active) return;
        state_->active = false;
        if (auto impl = impl_.lock()) impl->withdraw(service_.instance);
    }
    void setTxt(const TxtRecord& txt) override {
        if (!state_->active) return;
        service_.txt = txt;
        if (auto impl = impl_.lock()) impl->publish(service_);
    }

  private:
    std::weak_ptr<MemoryBonjour::Impl> impl_;
    std::shared_ptr<OpState> state_;
    MemoryBonjour::Service service_;
};

}  // namespace

MemoryBonjour::MemoryBonjour() : impl_(std::make_shared<Impl>()) {}
MemoryBonjour::~MemoryBonjour() = default;

void MemoryBonjour::publish(const Service& service) {
    impl_->publish(service);
}
void MemoryBonjour::withdraw(const ServiceInstance& instance) {
    impl_->withdraw(instance);
}

void MemoryBonjour::setAnswer(const ServiceInstance& instance, Answer answer, double delaySeconds) {
    impl_->answers[instance] = {answer, delaySeconds};
}

int MemoryBonjour::resolutionsStarted(const ServiceInstance& instance) const {
    const auto found = impl_->started.find(instance);
    return found == impl_->started.end() ? 0 : found->second;
}

int MemoryBonjour::resolutionsPending() const {
    std::erase_if(impl_->pending, [](const std::weak_ptr<OpState>& weak) {
        const auto state = weak.lock();
        return !state || !state->active;
    });
    return static_cast<int>(impl_->pending.size());
}

int MemoryBonjour::activeBrowses() const {
    return static_cast<int>(
        std::count_if(impl_->browses.begin(), impl_->browses.end(),
                      [](const Impl::BrowseEntry& entry) { return entry.state->active; }));
}

std::vector<MemoryBonjour::Service> MemoryBonjour::services() const {
    return impl_->services;
}

std::unique_ptr<BonjourOperation> MemoryBonjour::browse(const std::string& type,
                                                        const std::string& domain,
                                                        BrowseHandler handler) {
    auto state = std::make_shared<OpState>();
    impl_->browses.push_back({state, type, domain, handler});
    for (const Service& service : impl_->services) {
        if (service.instance.type == type && sameDomain(service.instance.domain, domain)) {
            impl_->post(state, handler, {BrowseEvent::Kind::added, service.instance, service.txt});
        }
    }
    return std::make_unique<MemoryOperation>(state);
}

std::unique_ptr<BonjourOperation> MemoryBonjour::resolve(const ServiceInstance& service,
                                                         ResolveHandler handler) {
    auto state = std::make_shared<OpState>();
    ++impl_->started[service];
    const auto rule = impl_->answers.count(service) ? impl_->answers[service] : Impl::AnswerRule{};
    if (rule.answer != Answer::silent) {
        impl_->pending.push_back(state);
        std::weak_ptr<Impl> weakImpl = impl_;
        mainQueue().asyncAfter(rule.delaySeconds, [weakImpl, state, handler, service, rule] {
            if (!state->active) return;
            state->active = false;  // answered: no longer pending
            ResolveResult result;
            const auto impl = weakImpl.lock();
            const Service* found = impl ? impl->find(service) : nullptr;
            if (rule.answer == Answer::found && found) {
                result.service =
                    ResolvedService{found->hostName, found->address, found->port, found->txt};
            } else {
                result.error = found ? "no answer from the service" : "service not found";
            }
            handler(result);
        });
    } else {
        impl_->pending.push_back(state);
    }
    return std::make_unique<MemoryOperation>(state);
}

std::unique_ptr<BonjourAdvert> MemoryBonjour::advertise(const std::string& name,
                                                        const std::string& type, uint16_t port,
                                                        const TxtRecord& txt,
                                                        AdvertHandler handler) {
    const std::string base = name.empty() ? "memory-host" : name;
    std::string chosen = base;
    for (int n = 2; impl_->find({chosen, type, "local."}); ++n) {
        chosen = base + " #" + std::to_string(n);
    }
    Service service{{chosen, type, "local."}, txt, "memory-host.local", "127.0.0.1", port};
    impl_->publish(service);
    auto state = std::make_shared<OpState>();
    mainQueue().async([state, handler, chosen] {
        if (state->active && handler) handler({AdvertState::Kind::registered, chosen, {}});
    });
    return std::make_unique<MemoryAdvert>(impl_, state, service);
}

}  // namespace ondrel
