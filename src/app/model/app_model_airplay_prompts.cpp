// The AirPlay pairing and password prompts: a receiver that wants a one-time code is paired
// through the outside tool and its credential stored; one that wants its password gets it from
// the user into the secret store. Either way its sender then starts again with what was stored.

#include "app/model/airplay_rows.h"
#include "app/model/app_model.h"
#include "core/airplay/airplay_password_store.h"
#include "core/airplay/airplay_tool.h"
#include "core/system/localized_text.h"
#include "platform/keychain/keychain.h"

namespace ondrel {

namespace {

std::optional<int> firstRowOf(const std::vector<RowState>& rows,
                              const std::optional<std::string>& receiverID) {
    if (!receiverID) return std::nullopt;
    for (int slot = 0; slot < static_cast<int>(rows.size()); ++slot) {
        if (rows[slot].airplayID == receiverID) return slot;
    }
    return std::nullopt;
}

}  // namespace

bool AppModel::canPair(int slot) const {
    const RowState* row = rowAt(slot);
    return row && row->airplayID && !isMissing(slot) &&
           row->airplayIs(AirPlayStatus::Kind::authRequired);
}

bool AppModel::canEnterPassword(int slot) const {
    const RowState* row = rowAt(slot);
    return row && row->airplayID && !isMissing(slot) &&
           row->airplayIs(AirPlayStatus::Kind::passwordRequired);
}

std::optional<int> AppModel::pairingSlot() const {
    return firstRowOf(rows(), pairingReceiverID());
}

std::optional<int> AppModel::passwordSlot() const {
    return firstRowOf(rows(), passwordReceiverID());
}

// ---- pairing ------------------------------------------------------------------------------

void AppModel::beginPairing(int slot) {
    if (!canPair(slot)) return;
    const std::string receiverID = *rows()[slot].airplayID;
    std::optional<AirPlayReceiver> receiver;
    for (const AirPlayReceiver& r : airplayReceivers()) {
        if (r.id == receiverID) {
            receiver = r;
            break;
        }
    }
    if (!receiver || !receiver->host) return;
    const std::optional<std::filesystem::path> binary = AirPlayTool::binaryURL();
    if (!binary) return;
    if (std::shared_ptr<AirPlayPairing> running = pairing()) {
        running->cancel();
        pairing.set(nullptr);
        retire(std::move(running));
    }
    endPairing();

    const std::string dacp = settings_.airplayDeviceID();
    pairingReceiverID.set(receiverID);
    pairingReceiverName.set(receiver->name);
    pairingAwaitingPIN.set(false);
    pairingError.set(std::nullopt);
    auto run = std::make_shared<AirPlayPairing>(*binary, *receiver, dacp, airplayPairingOptions_);
    Weak weak = self_;
    const AirPlayPairing* identity = run.get();
    run->onEvent = [weak, identity, receiverID](const AirPlayPairing::Event& event) {
        if (auto model = weak.lock()) (*model)->onPairingEvent(identity, receiverID, event);
    };
    pairing.set(run);
    run->start();
}

void AppModel::onPairingEvent(const AirPlayPairing* run, const std::string& receiverID,
                              const AirPlayPairing::Event& event) {
    // Only the run the prompt shows speaks: one that was cancelled or replaced is over.
    if (!pairing() || pairing().get() != run) return;
    using Kind = AirPlayPairing::Event::Kind;
    switch (event.kind) {
        case Kind::connecting:
            return;
        case Kind::awaitingPIN:
            pairingAwaitingPIN.set(true);
            return;
        case Kind::paired: {
            try {
                settings_.setAirplayCredential(event.credential, receiverID);
            } catch (const KeychainError&) {
                // Kept nowhere is better than kept in the clear; the user is told and can pair
                // again once the keyring is there.
                retire(pairing());
                pairing.set(nullptr);
                pairingAwaitingPIN.set(false);
                pairingError.set(
                    tr("The pairing could not be saved: the keyring is not available."));
                if (auto slot = firstRowOf(rows(), receiverID)) {
                    updateRow(*slot, [](RowState& row) { row.pairingOffered = false; });
                }
                return;
            }
            endPairing();
            if (!isRunning()) return;
            if (auto slot = firstRowOf(rows(), receiverID)) {
                stopAirPlaySender(*slot);
                reconcileAirPlaySenders();
            }
            return;
        }
        case Kind::failed:
            pairingError.set(event.text);
            pairingAwaitingPIN.set(false);
            retire(pairing());
            pairing.set(nullptr);
            if (auto slot = firstRowOf(rows(), receiverID)) {
                updateRow(*slot, [](RowState& row) { row.pairingOffered = false; });
            }
            return;
    }
}

void AppModel::submitPairingPIN(const std::string& pin) {
    if (pairing()) pairing()->submitPIN(pin);
    pairingAwaitingPIN.set(false);
}

void AppModel::endPairing() {
    pairingReceiverID.set(std::nullopt);
    pairingReceiverName.set(std::nullopt);
    pairingAwaitingPIN.set(false);
    retire(pairing());
    pairing.set(nullptr);
}

void AppModel::cancelPairing() {
    if (std::shared_ptr<AirPlayPairing> running = pairing()) {
        running->cancel();
        retire(running);
        pairing.set(nullptr);
    }
    endPairing();
}

// ---- passwords ----------------------------------------------------------------------------

void AppModel::beginPassword(int slot) {
    const RowState* row = rowAt(slot);
    if (!row || !row->airplayID) return;
    const std::string receiverID = *row->airplayID;
    passwordReceiverID.set(receiverID);
    passwordReceiverName.set(rowName(slot, false));
    passwordRejected.set(airplayRows_->password(receiverID).has_value());
}

void AppModel::submitPassword(const std::string& password) {
    const std::optional<int> slot = passwordSlot();
    if (!slot || !rows()[*slot].airplayID) return;
    const std::string receiverID = *rows()[*slot].airplayID;
    // Without a keyring the password still serves this connection (and the rest of this run),
    // and a notice says it could not be kept.
    if (airplayRows_->keepPassword(password, receiverID)) {
        if (unkeptPassword() == passwordReceiverName()) unkeptPassword.set(std::nullopt);
    } else {
        unkeptPassword.set(passwordReceiverName().value_or(receiverID));
    }
    settings_.setAirplayRoute(std::nullopt, receiverID);
    passwordReceiverID.set(std::nullopt);
    passwordReceiverName.set(std::nullopt);
    updateRow(*slot, [](RowState& row) { row.passwordOffered = false; });
    airplayRows_->passwordGiven(*slot);
    if (isRunning()) {
        stopAirPlaySender(*slot);
        reconcileAirPlaySenders();
    }
}

void AppModel::cancelPassword() {
    passwordReceiverID.set(std::nullopt);
    passwordReceiverName.set(std::nullopt);
}

void AppModel::endPromptsOf(const RowState& row) {
    if (!row.airplayID) return;
    if (pairingReceiverID() == row.airplayID) {
        if (std::shared_ptr<AirPlayPairing> running = pairing()) {
            running->cancel();
            retire(running);
            pairing.set(nullptr);
        }
        endPairing();
    }
    if (passwordReceiverID() == row.airplayID) cancelPassword();
}

}  // namespace ondrel
