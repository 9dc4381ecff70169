#pragma once
// The model's guest rows: the guest page server, a row and a sender for every guest who joins,
// the row following the guest's drops and returns, and each sender kept on its row's slot as
// regular rows come and go in front of the guests. Owned by the model, which forwards its own
// guest operations here; what it publishes (`guestServerStarted`, `guestServerError`,
// `guestLink`, `guestSenders`, `guestSlotBound`) are the model's observed properties.
//
// Main thread only, like the model.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/model_types.h"
#include "core/guests/guest_sender.h"
#include "core/guests/guest_server.h"

namespace ondrel {

class AppModel;
struct RowState;

class GuestRows {
  public:
    // The server serves `pageRoot` on `port`; `lanIPv4` none: GuestServer::lanIPv4.
    GuestRows(AppModel& model, const std::filesystem::path& pageRoot, uint16_t port,
              std::function<std::optional<std::string>()> lanIPv4);
    GuestRows(const GuestRows&) = delete;
    GuestRows& operator=(const GuestRows&) = delete;

    GuestServer& server() { return *server_; }
    // Starts the guest page server once; a failed start is tried again at the next call.
    void startServerIfNeeded();
    // Once the server runs: the link again from the current LAN address (none without one).
    void refreshLink();
    // The server's event callback.
    void handle(const GuestServer::Event& event);
    std::optional<int> slotOf(const std::string& clientID) const;
    // Pulls the slot's audio at 48 kHz for a guest's stream.
    SendspinRender render(int slot);
    // Moves every guest's sender to its row's slot after an insertion (true) or removal.
    void rebind(bool movingUp);
    // A guest row is leaving: its sender ends.
    void leaving(const RowState& row);

    // Sending starts: every guest's slot is prepared and its audio plays; sending stops: paused.
    void sendingStarted();
    void sendingStopped();
    // The model is going: the senders and the server stop without telling it anything.
    void shutDown();

  private:
    void addRow(const std::string& clientID, const std::string& name, int64_t connection);
    void onStatus(const std::string& clientID, const GuestSender* sender, GuestSenderStatus status);
    void returned(const GuestServer::Returned& returned);
    void dropped(const GuestServer::Dropped& dropped);
    // The sender of a guest, or null.
    GuestSender* senderOf(const std::string& clientID) const;

    AppModel& model_;
    std::shared_ptr<GuestServer> server_;
    std::function<std::optional<std::string>()> lanIPv4_;
};

}  // namespace ondrel
