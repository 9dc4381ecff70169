#pragma once
// The phone remote plugged into the application model: the paired-phone store, the model side
// of snapshots and commands, and the service, started at once. The model's state pushes reach
// every authorised phone, and a change of the guest link re-announces the advertisement.
// Make it once the model exists; destroy it before the model. Main thread only.

#include <memory>

#include "app/model/app_model.h"
#include "app/remote/remote_model_host.h"
#include "app/remote/remote_service.h"
#include "app/remote/remote_store.h"

namespace ondrel {

class RemoteHost {
  public:
    RemoteHost(AppModel& model, Defaults& defaults, Keychain& keychain, PairingCodeShowing& panel,
               RemoteModelHost::Seams seams = {}, RemoteService::Options options = {});
    ~RemoteHost();
    RemoteHost(const RemoteHost&) = delete;
    RemoteHost& operator=(const RemoteHost&) = delete;

    RemoteService& service() { return *service_; }
    RemoteStore& store() { return store_; }

  private:
    AppModel& model_;
    RemoteStore store_;
    RemoteModelHost modelHost_;
    std::shared_ptr<RemoteService> service_;  // after the host it calls: goes first
    Subscription guestLinkWatch_;
};

}  // namespace ondrel
