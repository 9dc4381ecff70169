// The model's guest operations, carried out by the guest row service it owns (guest_rows.h).

#include "app/model/app_model.h"
#include "app/model/guest_rows.h"

namespace ondrel {

GuestServer& AppModel::guestServer() {
    return guestRows_->server();
}

void AppModel::startGuestServerIfNeeded() {
    guestRows_->startServerIfNeeded();
}

void AppModel::refreshGuestLink() {
    guestRows_->refreshLink();
}

void AppModel::handleGuest(const GuestServer::Event& event) {
    guestRows_->handle(event);
}

std::optional<int> AppModel::guestSlot(const std::string& clientID) const {
    return guestRows_->slotOf(clientID);
}

SendspinRender AppModel::guestRender(int slot) {
    return guestRows_->render(slot);
}

void AppModel::rebindGuests(bool movingUp) {
    guestRows_->rebind(movingUp);
}

}  // namespace ondrel
