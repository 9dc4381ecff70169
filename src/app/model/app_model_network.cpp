// The model's AirPlay and Cast operations, carried out by the row services it owns
// (airplay_rows.h, cast_rows.h), and what the two families share: the retry delays, what the
// now-playing client reports and the track every network sender is given, and the Cast
// firewall notice.

#include <algorithm>
#include <cmath>

#include "app/model/airplay_rows.h"
#include "app/model/app_model.h"
#include "app/model/cast_rows.h"
#include "core/cast/cast_stream_server.h"
#include "core/guests/guest_sender.h"
#include "core/nowplaying/now_playing.h"
#include "core/sendspin/sendspin_websocket_server.h"
#include "core/system/localized_text.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

double AppModel::retryDelaySec(int attempt) {
    const int doublings = std::clamp(attempt, 1, 8) - 1;
    return std::min(1.5 * std::pow(2.0, doublings), 8.0);
}

void AppModel::retire(std::shared_ptr<void> object) {
    if (object) mainQueue().async([object = std::move(object)] {});
}

void AppModel::reconcileNetworkSenders() {
    reconcileAirPlaySenders();
    reconcileCastSenders();
}

void AppModel::reconnect(int slot) {
    const RowState* row = rowAt(slot);
    if (!row) return;
    if (row->isCast()) {
        castRows_->reconnect(slot);
    } else if (row->isAirPlay()) {
        airplayRows_->reconnect(slot);
    }
}

void AppModel::pushNowPlaying() {
    if (!currentTrack()) return;
    for (const auto& entry : airplaySenders()) entry.second->send(*currentTrack());
    for (const auto& entry : castSenders()) entry.second->send(*currentTrack());
    for (const auto& entry : guestSenders()) entry.second->send(*currentTrack());
}

AirPlayMetadata AppModel::track(const NowPlayingInfo& info) const {
    AirPlayMetadata track;
    track.title = info.title;
    track.artist = info.artist;
    track.album = info.album;
    track.itemID = info.bundleID + "|" + info.title + "|" + info.artist;
    if (info.artworkFile) {
        track.artworkFile = info.artworkFile;
    } else if (const std::optional<std::filesystem::path> icon = appIconArtworkURL()) {
        track.artworkFile = icon->string();
    }
    return track;
}

void AppModel::nowPlayingChanged(const std::optional<NowPlayingInfo>& info) {
    nowPlayingInfo.set(info);
    currentTrack.set(info ? std::optional<AirPlayMetadata>(track(*info)) : std::nullopt);
    pushNowPlaying();
    pushToRemotes();
}

std::function<void(const std::optional<NowPlayingInfo>&)> AppModel::nowPlayingSink() const {
    Weak weak = self_;
    return [weak](const std::optional<NowPlayingInfo>& info) {
        if (auto model = weak.lock()) (*model)->nowPlayingChanged(info);
    };
}

void AppModel::useNowPlaying(std::shared_ptr<NowPlaying> client) {
    if (nowPlaying_) nowPlaying_->stop();
    nowPlaying_ = std::move(client);
    if (!nowPlaying_) return;
    nowPlaying_->onChange = nowPlayingSink();
    std::weak_ptr<NowPlaying> weak = nowPlaying_;
    seams_.startNetworkOutputs = [weak] {
        if (auto client = weak.lock()) client->start();
    };
    seams_.stopNetworkOutputs = [weak] {
        if (auto client = weak.lock()) client->stop();
    };
    seams_.sendMediaCommand = [](int command) { NowPlaying::send(command); };
    if (isRunning()) nowPlaying_->start();
}

bool AppModel::mediaIsPlaying() const {
    if (seams_.mediaPlaying) return seams_.mediaPlaying();
    return nowPlayingInfo() && nowPlayingInfo()->playing;
}

// ---- AirPlay ------------------------------------------------------------------------------

std::vector<AirPlayReceiver> AppModel::availableAirPlayReceivers() const {
    return airplayRows_->available();
}

void AppModel::addAirPlayOutput(const AirPlayReceiver& receiver) {
    airplayRows_->add(receiver);
}

void AppModel::reconcileAirPlaySenders() {
    airplayRows_->reconcile();
}

void AppModel::startAirPlaySender(int slot, const AirPlayReceiver& receiver,
                                  const std::filesystem::path& binary) {
    airplayRows_->start(slot, receiver, binary);
}

void AppModel::stopAirPlaySender(int slot) {
    airplayRows_->stop(slot);
}

void AppModel::scheduleRetry(int slot, const AirPlayReceiver& receiver, int attempt) {
    airplayRows_->scheduleRetry(slot, receiver, attempt);
}

void AppModel::recoverSharedClock() {
    airplayRows_->recoverSharedClock();
}

void AppModel::rebuildAirPlaySenders(int removedSlot) {
    airplayRows_->rebuild(removedSlot);
}

// ---- Cast ---------------------------------------------------------------------------------

std::vector<CastDevice> AppModel::availableCastDevices() const {
    return castRows_->available();
}

void AppModel::addCastOutput(const CastDevice& device) {
    castRows_->add(device);
}

void AppModel::reconcileCastSenders() {
    castRows_->reconcile();
}

void AppModel::startCastSender(int slot, const CastDevice& device) {
    castRows_->start(slot, device);
}

void AppModel::stopCastSender(int slot) {
    castRows_->stop(slot);
}

void AppModel::rebuildCastSenders(int removedSlot) {
    castRows_->rebuild(removedSlot);
}

// ---- the firewall notice ----------------------------------------------------------------------

std::optional<Notice> AppModel::castFirewallNotice() const {
    return castFirewallNotice(noticeSlots("cast-firewall"));
}

std::optional<Notice> AppModel::castFirewallNotice(const std::vector<int>& slots) const {
    std::vector<std::string> names;
    for (int slot : slots) names.push_back(rowName(slot, false));
    const std::optional<std::string> who = noticeWho(names);
    if (!who) return std::nullopt;
    Notice n;
    n.id = "cast-firewall";
    n.title = trFormat("The firewall blocks %@", {*who});
    n.line = tr("A Cast TV fetches the sound from this computer, and the firewall turns it away.");
    auto range = [](uint16_t first, int count) {
        return std::to_string(first) + "–" + std::to_string(first + count - 1);
    };
    n.why = trFormat(
        "Allow incoming TCP connections to Ondrel in this computer’s firewall (ports %@, and %@ "
        "for synced Cast), then press Try again.",
        {isolated(range(CastStreamServer::defaultPort, CastStreamServer::portsTried)),
         isolated(
             range(SendspinWebSocketServer::defaultPort, SendspinWebSocketServer::portsTried))});
    // Each desktop has its own firewall tool; the why-text says what to allow.
    n.primary = tr("Try again");
    n.tone = Notice::Tone::fault;
    return n;
}

}  // namespace ondrel
