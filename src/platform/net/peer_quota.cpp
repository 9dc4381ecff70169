#include "platform/net/peer_quota.h"

#include <map>
#include <mutex>

namespace ondrel {

struct PeerQuotaState {
    PeerQuotaState(int maxOpen, int maxPerPeer) : maxOpen(maxOpen), maxPerPeer(maxPerPeer) {}
    const int maxOpen;
    const int maxPerPeer;
    mutable std::mutex lock;
    int open = 0;
    std::map<std::string, int> byPeer;

    void release(const std::string& peer, bool inShare) {
        std::lock_guard guard(lock);
        --open;
        if (inShare) releaseShareLocked(peer);
    }
    void releaseShareLocked(const std::string& peer) {
        if (auto it = byPeer.find(peer); it != byPeer.end() && --it->second <= 0) byPeer.erase(it);
    }
};

PeerQuota::Place::~Place() {
    if (state_) state_->release(peer_, inShare_);
}

PeerQuota::Place::Place(Place&& other) noexcept
    : state_(std::move(other.state_)), peer_(std::move(other.peer_)), inShare_(other.inShare_) {
    other.state_.reset();
}

PeerQuota::Place& PeerQuota::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        if (state_) state_->release(peer_, inShare_);
        state_ = std::move(other.state_);
        peer_ = std::move(other.peer_);
        inShare_ = other.inShare_;
        other.state_.reset();
    }
    return *this;
}

void PeerQuota::Place::leaveAddressShare() {
    if (!state_ || !inShare_) return;
    std::lock_guard guard(state_->lock);
    state_->releaseShareLocked(peer_);
    inShare_ = false;
}

PeerQuota::PeerQuota(int maxOpen, int maxPerPeer)
    : state_(std::make_shared<PeerQuotaState>(maxOpen, maxPerPeer)) {}

PeerQuota::Place PeerQuota::take(const std::string& peer) {
    Place place;
    std::lock_guard guard(state_->lock);
    if (state_->maxOpen > 0 && state_->open >= state_->maxOpen) return place;
    int& fromPeer = state_->byPeer[peer];
    if (state_->maxPerPeer > 0 && fromPeer >= state_->maxPerPeer) return place;
    ++fromPeer;
    ++state_->open;
    place.state_ = state_;
    place.peer_ = peer;
    place.inShare_ = true;
    return place;
}

int PeerQuota::open() const {
    std::lock_guard guard(state_->lock);
    return state_->open;
}

int PeerQuota::openFrom(const std::string& peer) const {
    std::lock_guard guard(state_->lock);
    const auto it = state_->byPeer.find(peer);
    return it == state_->byPeer.end() ? 0 : it->second;
}

}  // namespace ondrel
