#include "app/remote/remote_host.h"

namespace ondrel {

RemoteHost::RemoteHost(AppModel& model, Defaults& defaults, Keychain& keychain,
                       PairingCodeShowing& panel, RemoteModelHost::Seams seams,
                       RemoteService::Options options)
    : model_(model),
      store_(defaults, keychain),
      modelHost_(model, store_, std::move(seams)),
      service_(RemoteService::make(store_, panel, std::move(options))) {
    service_->start(modelHost_.host(*service_));
    std::weak_ptr<RemoteService> weak = service_;
    model_.seams().pushToRemotes = [weak] {
        if (auto service = weak.lock()) service->pushState();
    };
    guestLinkWatch_ = model_.guestLink.observe([weak] {
        if (auto service = weak.lock()) service->refreshAdvertisement();
    });
}

RemoteHost::~RemoteHost() {
    model_.seams().pushToRemotes = {};
}

}  // namespace ondrel
