#pragma once
// How many sockets a server has open, in total and per peer address, so that one host on the
// network cannot take every place: a socket holds a Place from the moment it is admitted
// until it is closed. Any thread.

#include <memory>
#include <string>

namespace ondrel {

struct PeerQuotaState;

class PeerQuota {
  public:
    // A taken place; dropping it gives the place back. Empty when refused.
    class Place {
      public:
        Place() = default;
        ~Place();
        Place(Place&& other) noexcept;
        Place& operator=(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        explicit operator bool() const { return state_ != nullptr; }
        // Keeps the place in the total but gives back its address's share: for a socket
        // that has become a long-lived connection which another limit bounds.
        void leaveAddressShare();

      private:
        friend class PeerQuota;
        std::shared_ptr<PeerQuotaState> state_;
        std::string peer_;
        bool inShare_ = false;
    };

    // `maxOpen` sockets in all, at most `maxPerPeer` of them from one address; 0 means no
    // bound.
    PeerQuota(int maxOpen, int maxPerPeer);

    // A place for a socket from `peer` (its address text), or an empty one when the total or
    // that address's share is taken.
    Place take(const std::string& peer);
    int open() const;
    int openFrom(const std::string& peer) const;

  private:
    std::shared_ptr<PeerQuotaState> state_;
};

}  // namespace ondrel
