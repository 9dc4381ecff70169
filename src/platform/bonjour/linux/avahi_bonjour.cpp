#include "platform/bonjour/linux/avahi_bonjour.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/bonjour/txt_record.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

// Avahi wants no trailing dot and takes a null domain as the default one ("local").
const char* avahiDomain(const std::string& domain) {
    return domain.empty() || domain == "local." || domain == "local" ? nullptr : domain.c_str();
}

TxtRecord txtFromList(AvahiStringList* list) {
    std::vector<std::string> entries;
    for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
        entries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                             avahi_string_list_get_size(item));
    }
    // Avahi keeps the list newest first; the record's own order puts the first entry first.
    std::vector<std::string> ordered(entries.rbegin(), entries.rend());
    return txtFromEntries(ordered);
}

AvahiStringList* listFromTxt(const TxtRecord& txt) {
    AvahiStringList* list = nullptr;
    for (const std::string& entry : txtEntries(txt)) {
        list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t*>(entry.data()),
                                               entry.size());
    }
    return list;
}

std::string clientError(AvahiClient* client) {
    return client ? avahi_strerror(avahi_client_errno(client))
                  : "the Bonjour daemon is unreachable";
}

// Holds Avahi's lock for a scope (Avahi's objects are only touched under it or on its thread).
class PollLock {
  public:
    explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
    ~PollLock() { avahi_threaded_poll_unlock(poll_); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

  private:
    AvahiThreadedPoll* poll_;
};

}  // namespace

// Everything below that touches Avahi runs under the poll lock: on Avahi's thread (which holds
// it while calling back) or on the main thread with a PollLock.
struct AvahiBonjour::Impl : std::enable_shared_from_this<AvahiBonjour::Impl> {
    struct BrowseOp;
    struct ResolveOp;
    struct AdvertOp;

    // The TXT look-up of one browsed service.
    struct TxtLookup {
        BrowseOp* op = nullptr;
        ServiceInstance service;
    };
    struct Browsed {
        std::set<std::pair<AvahiIfIndex, AvahiProtocol>> where;  // the announcements seen
        AvahiServiceResolver* resolver = nullptr;
        std::unique_ptr<TxtLookup> lookup;
        bool announced = false;
        TxtRecord txt;
    };
    struct BrowseOp {
        std::weak_ptr<Impl> impl;
        std::string type, domain;
        BrowseHandler handler;
        bool active = true;  // main thread
        AvahiServiceBrowser* browser = nullptr;
        std::map<ServiceInstance, Browsed> services;
    };
    struct ResolveOp {
        std::weak_ptr<Impl> impl;
        ServiceInstance service;
        ResolveHandler handler;
        bool active = true;  // main thread
        AvahiServiceResolver* resolver = nullptr;
    };
    struct AdvertOp {
        std::weak_ptr<Impl> impl;
        std::string name, type;
        uint16_t port = 0;
        TxtRecord txt;
        AdvertHandler handler;
        bool active = true;  // main thread
        AvahiEntryGroup* group = nullptr;
    };

    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    std::atomic<AvahiClientState> state{AVAHI_CLIENT_CONNECTING};
    bool reconnectPosted = false;
    std::vector<std::shared_ptr<BrowseOp>> browses;
    std::vector<std::shared_ptr<ResolveOp>> resolves;
    std::vector<std::shared_ptr<AdvertOp>> adverts;

    // --- posting to the main queue ------------------------------------------------------

    static void postBrowse(const std::shared_ptr<BrowseOp>& op, BrowseEvent event) {
        mainQueue().async([op, event = std::move(event)] {
            if (op->active && op->handler) op->handler(event);
        });
    }
    static void postResolve(const std::shared_ptr<ResolveOp>& op, ResolveResult result) {
        mainQueue().async([op, result = std::move(result)] {
            if (!op->active) return;
            op->active = false;  // one answer only
            if (op->handler) op->handler(result);
        });
    }
    static void postAdvert(const std::shared_ptr<AdvertOp>& op, AdvertState state) {
        mainQueue().async([op, state = std::move(state)] {
            if (op->active && op->handler) op->handler(state);
        });
    }

    template <class Op>
    static std::shared_ptr<Op> shared(const std::vector<std::shared_ptr<Op>>& list, Op* raw) {
        for (const auto& op : list) {
            if (op.get() == raw) return op;
        }
        return nullptr;
    }

    // --- the client ---------------------------------------------------------------------

    void connect() {
        int error = 0;
        AvahiClient* made = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL,
                                             &Impl::clientCallback, this, &error);
        if (made) client = made;
    }

    static void clientCallback(AvahiClient* client, AvahiClientState state, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (!self->client) self->client = client;  // the first call comes from inside new()
        self->state = state;
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                self->setUpAll();
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The host name is being (re)registered: our services follow once it is done.
                for (const auto& op : self->adverts) self->dropAdvert(*op);
                break;
            case AVAHI_CLIENT_CONNECTING:
                self->tearDownAll();
                break;
            case AVAHI_CLIENT_FAILURE:
                self->tearDownAll();
                self->scheduleReconnect();
                break;
        }
    }

    // A failed client cannot come back by itself: it is replaced from the main thread.
    void scheduleReconnect() {
        if (reconnectPosted) return;
        reconnectPosted = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        mainQueue().asyncAfter(1.0, [weak] {
            const auto self = weak.lock();
            if (!self) return;
            PollLock lock(self->poll);
            self->reconnectPosted = false;
            if (self->state != AVAHI_CLIENT_FAILURE) return;
            if (self->client) avahi_client_free(self->client);  // frees what hung from it
            self->client = nullptr;
            self->connect();
        });
    }

    bool clientRunning() const { return client && state == AVAHI_CLIENT_S_RUNNING; }

    void setUpAll() {
        for (const auto& op : browses) setUpBrowse(op);
        for (const auto& op : adverts) setUpAdvert(op);
    }

    void tearDownAll() {
        for (const auto& op : browses) dropBrowse(op, true);
        for (const auto& op : resolves) {
            if (op->resolver) {
                avahi_service_resolver_free(op->resolver);
                op->resolver = nullptr;
                postResolve(op, {std::nullopt, "the Bonjour daemon went away"});
            }
        }
        resolves.clear();
        for (const auto& op : adverts) dropAdvert(*op);
    }

    // --- browsing -----------------------------------------------------------------------

    void setUpBrowse(const std::shared_ptr<BrowseOp>& op) {
        if (op->browser || !clientRunning()) return;
        op->browser = avahi_service_browser_new(
            client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, op->type.c_str(), avahiDomain(op->domain),
            AvahiLookupFlags(0), &Impl::browseCallback, op.get());
    }

    // Frees the browse's Avahi objects; `announceRemovals` reports every known service gone.
    void dropBrowse(const std::shared_ptr<BrowseOp>& op, bool announceRemovals) {
        for (auto& [service, browsed] : op->services) {
            if (browsed.resolver) avahi_service_resolver_free(browsed.resolver);
            browsed.resolver = nullptr;
            if (announceRemovals && browsed.announced) {
                postBrowse(op, {BrowseEvent::Kind::removed, service, {}});
            }
        }
        op->services.clear();
        if (op->browser) avahi_service_browser_free(op->browser);
        op->browser = nullptr;
    }

    static void browseCallback(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                               AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                               const char* type, const char* domain, AvahiLookupResultFlags,
                               void* data) {
        auto* raw = static_cast<BrowseOp*>(data);
        const auto impl = raw->impl.lock();
        if (!impl) return;
        const auto op = shared(impl->browses, raw);
        if (!op || op->browser != browser || !name || !type) return;
        const ServiceInstance service{name, type, domain ? domain : "local"};
        switch (event) {
            case AVAHI_BROWSER_NEW: {
                Browsed& browsed = op->services[service];
                const bool first = browsed.where.empty();
                browsed.where.insert({interface, protocol});
                if (!first) return;
                // The browse names the service; its TXT record needs a look-up of its own,
                // which stays open to follow later changes of the record.
                browsed.lookup = std::make_unique<TxtLookup>(TxtLookup{raw, service});
                browsed.resolver = avahi_service_resolver_new(
                    impl->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                    AVAHI_LOOKUP_NO_ADDRESS, &Impl::txtCallback, browsed.lookup.get());
                if (!browsed.resolver) {
                    browsed.announced = true;
                    postBrowse(op, {BrowseEvent::Kind::added, service, {}});
                }
                return;
            }
            case AVAHI_BROWSER_REMOVE: {
                const auto found = op->services.find(service);
                if (found == op->services.end()) return;
                found->second.where.erase({interface, protocol});
                if (!found->second.where.empty()) return;
                if (found->second.resolver) avahi_service_resolver_free(found->second.resolver);
                const bool announced = found->second.announced;
                op->services.erase(found);
                if (announced) postBrowse(op, {BrowseEvent::Kind::removed, service, {}});
                return;
            }
            case AVAHI_BROWSER_FAILURE:
            case AVAHI_BROWSER_ALL_FOR_NOW:
            case AVAHI_BROWSER_CACHE_EXHAUSTED:
                return;
        }
    }

    static void txtCallback(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                            AvahiResolverEvent event, const char*, const char*, const char*,
                            const char*, const AvahiAddress*, uint16_t, AvahiStringList* txt,
                            AvahiLookupResultFlags, void* data) {
        auto* lookup = static_cast<TxtLookup*>(data);
        const auto impl = lookup->op->impl.lock();
        if (!impl) return;
        const auto op = shared(impl->browses, lookup->op);
        if (!op) return;
        const auto found = op->services.find(lookup->service);
        if (found == op->services.end() || found->second.resolver != resolver) return;
        Browsed& browsed = found->second;
        const ServiceInstance service = lookup->service;
        if (event == AVAHI_RESOLVER_FOUND) {
            TxtRecord record = txtFromList(txt);
            if (!browsed.announced) {
                browsed.announced = true;
                browsed.txt = record;
                postBrowse(op, {BrowseEvent::Kind::added, service, std::move(record)});
            } else if (record != browsed.txt) {
                browsed.txt = record;
                postBrowse(op, {BrowseEvent::Kind::changed, service, std::move(record)});
            }
            return;
        }
        // No TXT record could be had: the service still counts, without one.
        avahi_service_resolver_free(resolver);
        browsed.resolver = nullptr;
        if (!browsed.announced) {
            browsed.announced = true;
            postBrowse(op, {BrowseEvent::Kind::added, service, {}});
        }
    }

    // --- resolving ----------------------------------------------------------------------

    static void resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                                AvahiResolverEvent event, const char*, const char*, const char*,
                                const char* hostName, const AvahiAddress* address, uint16_t port,
                                AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
        auto* raw = static_cast<ResolveOp*>(data);
        const auto impl = raw->impl.lock();
        if (!impl) return;
        const auto op = shared(impl->resolves, raw);
        if (!op || op->resolver != resolver) return;
        ResolveResult result;
        if (event == AVAHI_RESOLVER_FOUND) {
            ResolvedService service;
            service.hostName = hostName ? hostName : "";
            if (address && address->proto == AVAHI_PROTO_INET) {
                char text[AVAHI_ADDRESS_STR_MAX] = {};
                avahi_address_snprint(text, sizeof text, address);
                service.address = text;
            }
            service.port = port;
            service.txt = txtFromList(txt);
            result.service = std::move(service);
        } else {
            result.error = clientError(impl->client);
        }
        avahi_service_resolver_free(resolver);
        op->resolver = nullptr;
        std::erase(impl->resolves, op);
        postResolve(op, std::move(result));
    }

    // --- advertising --------------------------------------------------------------------

    void setUpAdvert(const std::shared_ptr<AdvertOp>& op) {
        if (op->group || !clientRunning()) return;
        if (op->name.empty()) {
            const char* host = avahi_client_get_host_name(client);
            op->name = host ? host : "ondrel";
        }
        op->group = avahi_entry_group_new(client, &Impl::groupCallback, op.get());
        if (!op->group) {
            postAdvert(op, {AdvertState::Kind::failed, op->name, clientError(client)});
            return;
        }
        addService(op);
    }

    void addService(const std::shared_ptr<AdvertOp>& op) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            AvahiStringList* list = listFromTxt(op->txt);
            const int result = avahi_entry_group_add_service_strlst(
                op->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                op->name.c_str(), op->type.c_str(), nullptr, nullptr, op->port, list);
            avahi_string_list_free(list);
            if (result == AVAHI_ERR_COLLISION) {
                rename(*op);
                continue;
            }
            if (result < 0 || (avahi_entry_group_commit(op->group)) < 0) {
                postAdvert(op, {AdvertState::Kind::failed, op->name,
                                avahi_strerror(result < 0 ? result : avahi_client_errno(client))});
            }
            return;
        }
        postAdvert(op, {AdvertState::Kind::failed, op->name, "no free service name"});
    }

    static void rename(AdvertOp& op) {
        char* alternative = avahi_alternative_service_name(op.name.c_str());
        if (alternative) {
            op.name = alternative;
            avahi_free(alternative);
        }
    }

    void dropAdvert(AdvertOp& op) {
        if (op.group) avahi_entry_group_free(op.group);
        op.group = nullptr;
    }

    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
        auto* raw = static_cast<AdvertOp*>(data);
        const auto impl = raw->impl.lock();
        if (!impl) return;
        const auto op = shared(impl->adverts, raw);
        // The first call may come from inside avahi_entry_group_new(), before `group` is set.
        if (!op || (op->group && op->group != group)) return;
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                postAdvert(op, {AdvertState::Kind::registered, op->name, {}});
                return;
            case AVAHI_ENTRY_GROUP_COLLISION:
                rename(*op);
                avahi_entry_group_reset(group);
                impl->addService(op);
                return;
            case AVAHI_ENTRY_GROUP_FAILURE:
                postAdvert(op, {AdvertState::Kind::failed, op->name,
                                avahi_strerror(avahi_client_errno(impl->client))});
                return;
            case AVAHI_ENTRY_GROUP_UNCOMMITED:
            case AVAHI_ENTRY_GROUP_REGISTERING:
                return;
        }
    }
};

namespace {

using Impl = AvahiBonjour::Impl;

class AvahiBrowseHandle final : public BonjourOperation {
  public:
    AvahiBrowseHandle(std::weak_ptr<Impl> impl, std::shared_ptr<Impl::BrowseOp> op)
        : impl_(std::move(impl)), op_(std::move(op)) {}
    ~AvahiBrowseHandle() override { cancel(); }
    void cancel() override {
        if (!op_->active) return;
        op_->active = false;
        const auto impl = impl_.lock();
        if (!impl) return;
        PollLock lock(impl->poll);
        impl->dropBrowse(op_, false);
        std::erase(impl->browses, op_);
    }

  private:
    std::weak_ptr<Impl> impl_;
    std::shared_ptr<Impl::BrowseOp> op_;
};

class AvahiResolveHandle final : public BonjourOperation {
  public:
    AvahiResolveHandle(std::weak_ptr<Impl> impl, std::shared_ptr<Impl::ResolveOp> op)
        : impl_(std::move(impl)), op_(std::move(op)) {}
    ~AvahiResolveHandle() override { cancel(); }
    void cancel() override {
        op_->active = false;
        const auto impl = impl_.lock();
        if (!impl) return;
        PollLock lock(impl->poll);
        if (op_->resolver) avahi_service_resolver_free(op_->resolver);
        op_->resolver = nullptr;
        std::erase(impl->resolves, op_);
    }

  private:
    std::weak_ptr<Impl> impl_;
    std::shared_ptr<Impl::ResolveOp> op_;
};

class AvahiAdvertHandle final : public BonjourAdvert {
  public:
    AvahiAdvertHandle(std::weak_ptr<Impl> impl, std::shared_ptr<Impl::AdvertOp> op)
        : impl_(std::move(impl)), op_(std::move(op)) {}
    ~AvahiAdvertHandle() override { cancel(); }
    void cancel() override {
        if (!op_->active) return;
        op_->active = false;
        const auto impl = impl_.lock();
        if (!impl) return;
        PollLock lock(impl->poll);
        impl->dropAdvert(*op_);
        std::erase(impl->adverts, op_);
    }
    void setTxt(const TxtRecord& txt) override {
        if (!op_->active) return;
        const auto impl = impl_.lock();
        if (!impl) return;
        PollLock lock(impl->poll);
        op_->txt = txt;
        if (!op_->group) return;  // goes out with the record when the group is set up
        AvahiStringList* list = listFromTxt(txt);
        avahi_entry_group_update_service_txt_strlst(op_->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                    AvahiPublishFlags(0), op_->name.c_str(),
                                                    op_->type.c_str(), nullptr, list);
        avahi_string_list_free(list);
    }

  private:
    std::weak_ptr<Impl> impl_;
    std::shared_ptr<Impl::AdvertOp> op_;
};

}  // namespace

AvahiBonjour::AvahiBonjour() : impl_(std::make_shared<Impl>()) {
    impl_->poll = avahi_threaded_poll_new();
    if (!impl_->poll) return;
    {
        PollLock lock(impl_->poll);
        impl_->connect();
    }
    avahi_threaded_poll_start(impl_->poll);
}

AvahiBonjour::~AvahiBonjour() {
    if (!impl_->poll) return;
    avahi_threaded_poll_stop(impl_->poll);
    // Freeing the client frees every browser, resolver and group that hangs from it.
    if (impl_->client) avahi_client_free(impl_->client);
    impl_->client = nullptr;
    for (const auto& op : impl_->browses) {
        op->browser = nullptr;
        for (auto& entry : op->services) entry.second.resolver = nullptr;
        op->services.clear();
    }
    for (const auto& op : impl_->resolves) op->resolver = nullptr;
    for (const auto& op : impl_->adverts) op->group = nullptr;
    impl_->browses.clear();
    impl_->resolves.clear();
    impl_->adverts.clear();
    avahi_threaded_poll_free(impl_->poll);
    impl_->poll = nullptr;
}

bool AvahiBonjour::running() const {
    return impl_->poll && impl_->state == AVAHI_CLIENT_S_RUNNING;
}

std::unique_ptr<BonjourOperation> AvahiBonjour::browse(const std::string& type,
                                                       const std::string& domain,
                                                       BrowseHandler handler) {
    auto op = std::make_shared<Impl::BrowseOp>();
    op->impl = impl_;
    op->type = type;
    op->domain = domain;
    op->handler = std::move(handler);
    if (impl_->poll) {
        PollLock lock(impl_->poll);
        if (!impl_->client) impl_->connect();
        impl_->browses.push_back(op);
        impl_->setUpBrowse(op);
    }
    return std::make_unique<AvahiBrowseHandle>(impl_, op);
}

std::unique_ptr<BonjourOperation> AvahiBonjour::resolve(const ServiceInstance& service,
                                                        ResolveHandler handler) {
    auto op = std::make_shared<Impl::ResolveOp>();
    op->impl = impl_;
    op->service = service;
    op->handler = std::move(handler);
    if (!impl_->poll) {
        Impl::postResolve(op, {std::nullopt, "the Bonjour daemon is unreachable"});
        return std::make_unique<AvahiResolveHandle>(impl_, op);
    }
    PollLock lock(impl_->poll);
    if (!impl_->client) impl_->connect();
    if (!impl_->clientRunning()) {
        Impl::postResolve(op, {std::nullopt, "the Bonjour daemon is not running"});
        return std::make_unique<AvahiResolveHandle>(impl_, op);
    }
    op->resolver = avahi_service_resolver_new(
        impl_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, service.name.c_str(),
        service.type.c_str(), avahiDomain(service.domain), AVAHI_PROTO_INET, AvahiLookupFlags(0),
        &Impl::resolveCallback, op.get());
    if (!op->resolver) {
        Impl::postResolve(op, {std::nullopt, clientError(impl_->client)});
    } else {
        impl_->resolves.push_back(op);
    }
    return std::make_unique<AvahiResolveHandle>(impl_, op);
}

std::unique_ptr<BonjourAdvert> AvahiBonjour::advertise(const std::string& name,
                                                       const std::string& type, uint16_t port,
                                                       const TxtRecord& txt,
                                                       AdvertHandler handler) {
    auto op = std::make_shared<Impl::AdvertOp>();
    op->impl = impl_;
    op->name = name;
    op->type = type;
    op->port = port;
    op->txt = txt;
    op->handler = std::move(handler);
    if (!impl_->poll) {
        Impl::postAdvert(op,
                         {AdvertState::Kind::failed, name, "the Bonjour daemon is unreachable"});
        return std::make_unique<AvahiAdvertHandle>(impl_, op);
    }
    PollLock lock(impl_->poll);
    if (!impl_->client) impl_->connect();
    impl_->adverts.push_back(op);
    impl_->setUpAdvert(op);
    return std::make_unique<AvahiAdvertHandle>(impl_, op);
}

}  // namespace ondrel
