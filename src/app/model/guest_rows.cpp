#include "app/model/guest_rows.h"

#include <cstdio>
#include <variant>

#include "app/model/app_model.h"
#include "app/model/row_hues.h"
#include "core/engine/multi_output_engine.h"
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

GuestRows::GuestRows(AppModel& model, const std::filesystem::path& pageRoot, uint16_t port,
                     std::function<std::optional<std::string>()> lanIPv4)
    : model_(model),
      server_(
          std::make_shared<GuestServer>(pageRoot, port, AppModel::guestPatienceSec, mainQueue())),
      lanIPv4_(std::move(lanIPv4)) {}

// ---- the server ----------------------------------------------------------------------------

void GuestRows::startServerIfNeeded() {
    if (model_.guestServerStarted()) return;
    AppModel::Weak weak = model_.self_;
    server_->setOnEvent([weak](const GuestServer::Event& event) {
        if (auto model = weak.lock()) (*model)->guestRows_->handle(event);
    });
    try {
        server_->start();
        model_.guestServerStarted.set(true);
        model_.guestServerError.set(std::nullopt);
        refreshLink();
    } catch (const std::exception&) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(AppModel::guestPort));
        model_.guestServerError.set(
            trFormat("Port %@ is taken by another app, so guests cannot join.", {number}));
    }
    model_.pushToRemotes();
}

void GuestRows::refreshLink() {
    if (!model_.guestServerStarted()) return;
    const std::optional<std::string> address = lanIPv4_ ? lanIPv4_() : GuestServer::lanIPv4();
    model_.guestLink.set(address ? std::optional<GuestLink>(GuestLink(*address, server_->port()))
                                 : std::nullopt);
}

void GuestRows::handle(const GuestServer::Event& event) {
    const bool pushes = !std::holds_alternative<GuestServer::Text>(event);
    std::visit(Visitor{
                   [this](const GuestServer::Joined& joined) {
                       addRow(joined.clientID, joined.name, joined.connection);
                   },
                   [this](const GuestServer::Returned& r) { returned(r); },
                   [this](const GuestServer::Dropped& d) { dropped(d); },
                   [this](const GuestServer::Gone& gone) {
                       if (auto slot = slotOf(gone.clientID)) model_.removeRow(*slot);
                   },
                   [this](const GuestServer::Text& text) {
                       if (GuestSender* sender = senderOf(text.clientID)) {
                           sender->handle(text.text, text.connection);
                       }
                   },
               },
               event);
    if (pushes) model_.pushToRemotes();
}

void GuestRows::returned(const GuestServer::Returned& returned) {
    if (GuestSender* sender = senderOf(returned.clientID)) sender->attach(returned.connection);
    if (auto slot = slotOf(returned.clientID)) {
        const GuestSenderStatus status =
            model_.isRunning() ? GuestSenderStatus::waiting : GuestSenderStatus::paused;
        model_.updateRow(*slot, [status](RowState& row) { row.guestStatus = status; });
    }
}

void GuestRows::dropped(const GuestServer::Dropped& dropped) {
    if (GuestSender* sender = senderOf(dropped.clientID)) sender->detach();
    if (auto slot = slotOf(dropped.clientID)) {
        model_.updateRow(*slot, [](RowState& row) {
            row.guestStatus = GuestSenderStatus::reconnecting;
            row.connected = false;
        });
    }
}

// ---- rows and senders ----------------------------------------------------------------------

GuestSender* GuestRows::senderOf(const std::string& clientID) const {
    auto found = model_.guestSenders().find(clientID);
    return found == model_.guestSenders().end() ? nullptr : found->second.get();
}

std::optional<int> GuestRows::slotOf(const std::string& clientID) const {
    for (int slot = 0; slot < static_cast<int>(model_.rows().size()); ++slot) {
        if (model_.rows()[slot].guestID == clientID) return slot;
    }
    return std::nullopt;
}

SendspinRender GuestRows::render(int slot) {
    return model_.gatedRender(slot);
}

void GuestRows::addRow(const std::string& clientID, const std::string& name, int64_t connection) {
    if (slotOf(clientID) || static_cast<int>(model_.rows().size()) >= AppModel::maxRows) return;

    RowState row;
    row.guestID = clientID;
    row.guestName = name;
    row.guestStatus = model_.isRunning() ? GuestSenderStatus::waiting : GuestSenderStatus::paused;
    row.streamLatencyMs = GuestSender::streamLatencyMs();
    row.measuredLatencyMs = GuestSender::assumedPhoneOutputMs;
    row.latencySource = LatencySource::reported;
    row.bornAt = monotonicNow();
    row.order = static_cast<int>(model_.rows().size());
    std::vector<int> hues;
    for (const RowState& r : model_.rows()) hues.push_back(r.hue);
    row.hue = RowHues::nextHue(hues);

    std::vector<RowState> next = model_.rows();
    next.push_back(std::move(row));
    model_.setRows(std::move(next));
    const int slot = static_cast<int>(model_.rows().size()) - 1;
    model_.endSolo();

    MultiOutputEngine& engine = *model_.engine_;
    try {
        engine.setOutputDevice(slot, std::nullopt);
    } catch (const std::exception&) {
    }
    engine.setVolume(slot, 1.0);
    engine.setMuted(slot, false);
    engine.setEQ(slot, EQSettings::flat());
    engine.prepareNetworkSlot(slot, AppModel::guestRate);

    auto sender = std::make_shared<GuestSender>(clientID, connection, server_, render(slot));
    AppModel::Weak weak = model_.self_;
    std::weak_ptr<GuestSender> weakSender = sender;
    sender->setOnStatus([weak, weakSender, clientID](GuestSender::Status status) {
        auto model = weak.lock();
        auto self = weakSender.lock();
        if (model && self) {
            (*model)->guestRows_->onStatus(clientID, self.get(), rowStatus(status));
        }
    });
    model_.guestSenders.edit([&](auto& senders) { senders[clientID] = sender; });
    model_.guestSlotBound.edit([&](auto& bound) { bound[clientID] = slot; });
    if (model_.currentTrack()) sender->send(*model_.currentTrack());
    if (model_.isRunning()) sender->play();
    model_.pushDelays();
    model_.placeNewRows();
}

void GuestRows::onStatus(const std::string& clientID, const GuestSender* sender,
                         GuestSenderStatus status) {
    if (senderOf(clientID) != sender) return;
    const std::optional<int> slot = slotOf(clientID);
    if (!slot) return;
    model_.updateRow(*slot, [status](RowState& row) {
        row.guestStatus = status;
        row.connected = status == GuestSenderStatus::playing;
    });
    model_.pushToRemotes();
}

void GuestRows::sendingStarted() {
    for (const auto& [clientID, sender] : model_.guestSenders()) {
        if (auto slot = slotOf(clientID)) {
            model_.engine_->prepareNetworkSlot(*slot, AppModel::guestRate);
        }
        sender->play();
    }
}

void GuestRows::sendingStopped() {
    for (const auto& entry : model_.guestSenders()) entry.second->pause();
}

void GuestRows::shutDown() {
    for (auto& entry : model_.guestSenders.mutableValue()) {
        entry.second->setOnStatus(nullptr);
        entry.second->stop();
    }
    model_.guestSenders.mutableValue().clear();
    server_->setOnEvent(nullptr);
    server_->stop();
}

void GuestRows::leaving(const RowState& row) {
    if (!row.guestID) return;
    const std::string clientID = *row.guestID;
    if (auto found = model_.guestSenders().find(clientID); found != model_.guestSenders().end()) {
        std::shared_ptr<GuestSender> sender = found->second;
        model_.guestSenders.edit([&](auto& senders) { senders.erase(clientID); });
        sender->setOnStatus(nullptr);
        sender->stop();
        AppModel::retire(std::move(sender));
    }
    model_.guestSlotBound.edit([&](auto& bound) { bound.erase(clientID); });
}

void GuestRows::rebind(bool movingUp) {
    const int count = static_cast<int>(model_.rows().size());
    for (int i = 0; i < count; ++i) {
        const int slot = movingUp ? count - 1 - i : i;
        const RowState& row = model_.rows()[slot];
        if (!row.guestID) continue;
        const std::string clientID = *row.guestID;
        auto bound = model_.guestSlotBound().find(clientID);
        if (bound != model_.guestSlotBound().end() && bound->second == slot) continue;
        GuestSender* sender = senderOf(clientID);
        if (!sender) continue;
        model_.engine_->prepareNetworkSlot(slot, AppModel::guestRate);
        sender->setRender(render(slot));
        model_.guestSlotBound.edit([&](auto& slots) { slots[clientID] = slot; });
        model_.pushRow(slot);
    }
}

}  // namespace ondrel
