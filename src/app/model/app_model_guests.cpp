// The model's guests: the guest page server, a row and a sender for every guest who joins,
// the row following the guest's drops and returns, and each sender kept on its row's slot as
// regular rows come and go in front of the guests.

#include <cstdio>
#include <variant>

#include "app/model/app_model.h"
#include "app/model/row_hues.h"
#include "core/engine/multi_output_engine.h"
#include "core/guests/guest_sender.h"
#include "core/system/localized_text.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

namespace {

GuestSenderStatus rowStatus(GuestSender::Status status) {
    switch (status) {
        case GuestSender::Status::waiting:
            return GuestSenderStatus::waiting;
        case GuestSender::Status::playing:
            return GuestSenderStatus::playing;
        case GuestSender::Status::reconnecting:
            return GuestSenderStatus::reconnecting;
        case GuestSender::Status::paused:
            return GuestSenderStatus::paused;
    }
    return GuestSenderStatus::paused;
}

template <class... Cases>
struct Visitor : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Visitor(Cases...) -> Visitor<Cases...>;

}  // namespace

// ---- the server ----------------------------------------------------------------------------

void AppModel::startGuestServerIfNeeded() {
    if (guestServerStarted()) return;
    Weak weak = self_;
    guestServer_->setOnEvent([weak](const GuestServer::Event& event) {
        if (auto model = weak.lock()) (*model)->handleGuest(event);
    });
    try {
        guestServer_->start();
        guestServerStarted.set(true);
        guestServerError.set(std::nullopt);
        const std::optional<std::string> address = lanIPv4_ ? lanIPv4_() : GuestServer::lanIPv4();
        guestLink.set(address ? std::optional<GuestLink>(GuestLink(*address, guestServer_->port()))
                              : std::nullopt);
    } catch (const std::exception&) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(guestPort));
        guestServerError.set(
            trFormat("Port %@ is taken by another app, so guests cannot join.", {number}));
    }
    pushToRemotes();
}

void AppModel::handleGuest(const GuestServer::Event& event) {
    const bool pushes = !std::holds_alternative<GuestServer::Text>(event);
    std::visit(Visitor{
                   [this](const GuestServer::Joined& joined) {
                       addGuestRow(joined.clientID, joined.name, joined.connection);
                   },
                   [this](const GuestServer::Returned& returned) {
                       if (auto found = guestSenders().find(returned.clientID);
                           found != guestSenders().end()) {
                           found->second->attach(returned.connection);
                       }
                       if (auto slot = guestSlot(returned.clientID)) {
                           const GuestSenderStatus status =
                               isRunning() ? GuestSenderStatus::waiting : GuestSenderStatus::paused;
                           updateRow(*slot, [status](RowState& row) { row.guestStatus = status; });
                       }
                   },
                   [this](const GuestServer::Dropped& dropped) {
                       if (auto found = guestSenders().find(dropped.clientID);
                           found != guestSenders().end()) {
                           found->second->detach();
                       }
                       if (auto slot = guestSlot(dropped.clientID)) {
                           updateRow(*slot, [](RowState& row) {
                               row.guestStatus = GuestSenderStatus::reconnecting;
                               row.connected = false;
                           });
                       }
                   },
                   [this](const GuestServer::Gone& gone) {
                       if (auto slot = guestSlot(gone.clientID)) removeRow(*slot);
                   },
                   [this](const GuestServer::Text& text) {
                       if (auto found = guestSenders().find(text.clientID);
                           found != guestSenders().end()) {
                           found->second->handle(text.text, text.connection);
                       }
                   },
               },
               event);
    if (pushes) pushToRemotes();
}

// ---- rows and senders ----------------------------------------------------------------------

std::optional<int> AppModel::guestSlot(const std::string& clientID) const {
    for (int slot = 0; slot < static_cast<int>(rows().size()); ++slot) {
        if (rows()[slot].guestID == clientID) return slot;
    }
    return std::nullopt;
}

SendspinRender AppModel::guestRender(int slot) {
    return gatedRender(slot);
}

void AppModel::addGuestRow(const std::string& clientID, const std::string& name,
                           int64_t connection) {
    if (guestSlot(clientID) || static_cast<int>(rows().size()) >= maxRows) return;

    RowState row;
    row.guestID = clientID;
    row.guestName = name;
    row.guestStatus = isRunning() ? GuestSenderStatus::waiting : GuestSenderStatus::paused;
    row.streamLatencyMs = GuestSender::streamLatencyMs();
    row.measuredLatencyMs = GuestSender::assumedPhoneOutputMs;
    row.latencySource = LatencySource::reported;
    row.bornAt = monotonicNow();
    row.order = static_cast<int>(rows().size());
    std::vector<int> hues;
    for (const RowState& r : rows()) hues.push_back(r.hue);
    row.hue = RowHues::nextHue(hues);

    std::vector<RowState> next = rows();
    next.push_back(std::move(row));
    setRows(std::move(next));
    const int slot = static_cast<int>(rows().size()) - 1;
    endSolo();

    try {
        engine_->setOutputDevice(slot, std::nullopt);
    } catch (const std::exception&) {
    }
    engine_->setVolume(slot, 1.0);
    engine_->setMuted(slot, false);
    engine_->setEQ(slot, EQSettings::flat());
    engine_->prepareAirPlaySlot(slot, guestRate);

    auto sender =
        std::make_shared<GuestSender>(clientID, connection, guestServer_, guestRender(slot));
    Weak weak = self_;
    std::weak_ptr<GuestSender> weakSender = sender;
    sender->setOnStatus([weak, weakSender, clientID](GuestSender::Status status) {
        auto model = weak.lock();
        auto self = weakSender.lock();
        if (model && self) (*model)->onGuestStatus(clientID, self.get(), rowStatus(status));
    });
    std::map<std::string, std::shared_ptr<GuestSender>> senders = guestSenders();
    senders[clientID] = sender;
    guestSenders.set(std::move(senders));
    std::map<std::string, int> bound = guestSlotBound();
    bound[clientID] = slot;
    guestSlotBound.set(std::move(bound));
    if (currentTrack()) sender->send(*currentTrack());
    if (isRunning()) sender->play();
    pushDelays();
    if (seams_.placeNewRows) seams_.placeNewRows();
}

void AppModel::onGuestStatus(const std::string& clientID, const GuestSender* sender,
                             GuestSenderStatus status) {
    auto found = guestSenders().find(clientID);
    if (found == guestSenders().end() || found->second.get() != sender) return;
    const std::optional<int> slot = guestSlot(clientID);
    if (!slot) return;
    updateRow(*slot, [status](RowState& row) {
        row.guestStatus = status;
        row.connected = status == GuestSenderStatus::playing;
    });
    pushToRemotes();
}

void AppModel::playGuests() {
    for (const auto& [clientID, sender] : guestSenders()) {
        if (auto slot = guestSlot(clientID)) engine_->prepareAirPlaySlot(*slot, guestRate);
        sender->play();
    }
}

void AppModel::pauseGuests() {
    for (const auto& entry : guestSenders()) entry.second->pause();
}

void AppModel::guestLeaving(const RowState& row) {
    if (!row.guestID) return;
    if (auto found = guestSenders().find(*row.guestID); found != guestSenders().end()) {
        std::shared_ptr<GuestSender> sender = found->second;
        std::map<std::string, std::shared_ptr<GuestSender>> senders = guestSenders();
        senders.erase(*row.guestID);
        guestSenders.set(std::move(senders));
        sender->setOnStatus(nullptr);
        sender->stop();
        retire(std::move(sender));
    }
    std::map<std::string, int> bound = guestSlotBound();
    bound.erase(*row.guestID);
    guestSlotBound.set(std::move(bound));
}

void AppModel::rebindGuests(bool movingUp) {
    const int count = static_cast<int>(rows().size());
    for (int i = 0; i < count; ++i) {
        const int slot = movingUp ? count - 1 - i : i;
        const RowState& row = rows()[slot];
        if (!row.guestID) continue;
        auto bound = guestSlotBound().find(*row.guestID);
        if (bound != guestSlotBound().end() && bound->second == slot) continue;
        auto found = guestSenders().find(*row.guestID);
        if (found == guestSenders().end()) continue;
        engine_->prepareAirPlaySlot(slot, guestRate);
        found->second->setRender(guestRender(slot));
        std::map<std::string, int> slots = guestSlotBound();
        slots[*row.guestID] = slot;
        guestSlotBound.set(std::move(slots));
        pushRow(slot);
    }
}

}  // namespace ondrel
