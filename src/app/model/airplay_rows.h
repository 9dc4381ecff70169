#pragma once
// The model's AirPlay rows: offering and adding receivers, one sender per playable row while
// sending, what each sender's reports do to its row, the retries, the shared timing daemon's
// recovery and the user's reconnect. Owned by the model, which forwards its own AirPlay
// operations here; the sender tables it publishes (`airplaySenders`, `airplaySenderKey`,
// `clockRecoveries`, `recoveringClock`) are the model's observed properties.
//
// A sender is known by its start number as well as by its receiver: a row that is stopped and
// started again for the same receiver gets a new number, and every callback and delayed action
// of the old start then finds its number gone and does nothing.
//
// Main thread only, like the model. What waits on the timing daemon or the keyring (a start's
// daemon check and secrets, the daemon's stop) runs on the serial queue
// "ondrel.airplay.control", and each sender's stop on "ondrel.airplay.stopping", so that
// the main thread never waits on them; a start whose answers come back for a slot that has
// moved on since does nothing.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/slot_bookkeeping.h"
#include "core/airplay/airplay_receiver.h"
#include "core/airplay/airplay_sender.h"
#include "core/airplay/airplay_status.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel {

class AirPlayClock;
class AirPlayPasswordStore;
class AirPlaySinks;
class AppModel;
class Keychain;

class AirPlayRows {
  public:
    // `clock` none: AirPlayClock::shared(). The senders' sharedClockRunning follows that clock
    // when `senderOptions` leave it empty.
    AirPlayRows(AppModel& model, Keychain& keychain, AirPlayClock* clock,
                AirPlaySender::Options senderOptions);
    ~AirPlayRows();
    AirPlayRows(const AirPlayRows&) = delete;
    AirPlayRows& operator=(const AirPlayRows&) = delete;

    AirPlayClock& clock() const;
    AirPlayPasswordStore& passwords() { return *passwords_; }
    // The receiver's password: the keyring's, else one given while the keyring could not keep
    // it (held in memory until the application quits).
    std::optional<std::string> password(const std::string& id) const;
    // Keeps `password` for `id`: in the keyring, else in memory for this run. False when the
    // keyring refused it.
    bool keepPassword(const std::string& password, const std::string& id);

    // Discovered receivers that no row plays yet, in the browser's order.
    std::vector<AirPlayReceiver> available() const;
    // Adds a row for the receiver; refused silently at eight regular rows.
    void add(const AirPlayReceiver& receiver);
    // The browser's list: stored, then the senders follow it while sending.
    void onReceivers(const std::vector<AirPlayReceiver>& receivers);

    // One sender for every playable AirPlay row while sending, none otherwise.
    void reconcile();
    void start(int slot, const AirPlayReceiver& receiver, const std::filesystem::path& binary);
    void stop(int slot);
    void scheduleRetry(int slot, const AirPlayReceiver& receiver, int attempt);
    // Restarts the shared timing daemon and every AirPlay sender; at most twice per run.
    void recoverSharedClock();
    // The user's reconnect: every ladder of the row starts afresh and keeps trying.
    void reconnect(int slot);
    // The user asked this row to reconnect and it has not got through yet.
    bool keepsTrying(int slot) const { return keepTrying_.contains(slot); }
    // After the row at `removedSlot` left: the retries waiting at it and behind it are dropped.
    void forgetPendingFrom(int removedSlot);
    // After the row at `removedSlot` left while sending: the senders of the rows behind it
    // start again in their new slots, with fresh retry state.
    void rebuild(int removedSlot);
    // A password was given for the row: it is tried again from the first step.
    void passwordGiven(int slot);

    // Sending starts: every ladder begins at its first step and the clock may recover again.
    void sendingStarted();
    // Sending ends: every sender and the timing daemon stop; no row keeps trying.
    void sendingStopped();
    // The model is going: the senders stop without telling it anything.
    void shutDown();

    // Without the sender program, on a PipeWire server, rows play through the server's RAOP
    // sinks: the device UID of the slot's sink, for the engine, once it is listed.
    std::optional<std::string> sinkDevice(int slot) const;

  private:
    void startSink(int slot, const AirPlayReceiver& receiver);
    void sinkPasswordPath(int slot);
    bool isCurrentStart(int slot, const std::string& receiverID, uint64_t start) const;
    void onStatus(int slot, const AirPlayReceiver& receiver,
                  const std::optional<AirPlayCredential>& credential, uint64_t start,
                  const AirPlayStatus& status);
    void onLatency(int slot, const std::string& receiverID, uint64_t start, double latencyMs);
    void retryLadder(int slot, const AirPlayReceiver& receiver, uint64_t start);
    void approvalPath(int slot, const AirPlayReceiver& receiver, uint64_t start,
                      const AirPlayStatus& status);
    void passwordPath(int slot, const AirPlayReceiver& receiver);
    void clockPath(int slot, const AirPlayReceiver& receiver, uint64_t start);
    // A one-shot retry of the slot's current start: stop it, then reconcile. `marksPending`:
    // the slot waits for it in `retryPending_` meanwhile.
    void restartLater(int slot, const std::string& receiverID, uint64_t start, double delaySec,
                      bool marksPending, std::optional<AirPlayStatus> stillShowing);
    // Makes and starts the slot's sender once the daemon and the secrets are there, when the
    // start is still the slot's current one.
    void launch(int slot, const AirPlayReceiver& receiver, const std::filesystem::path& binary,
                const std::optional<AirPlayCredential>& credential,
                const std::optional<std::string>& password, const std::string& deviceID,
                const std::string& chosenRoute, uint64_t start);
    // Drops the slot's sender object; its receiver id stays in the key table.
    void dropSender(int slot);
    void stopAll();
    std::optional<std::string> route(const std::string& receiverID) const;

    // The control queue's items read the keychain, the defaults and the clock the rows were
    // given, which go soon after the rows. Once closed, an item that has not begun does
    // nothing, and closing waits for the one running, which stops at its next step.
    struct Control {
        std::mutex mutex;
        std::condition_variable idle;
        bool busy = false;
        bool closed = false;
        bool closing() {
            std::lock_guard lock(mutex);
            return closed;
        }
    };
    void onControl(std::function<void(Control&)> job);
    void closeControl();

    AppModel& model_;
    Keychain& keychain_;
    std::unique_ptr<AirPlayPasswordStore> passwords_;
    std::map<std::string, std::string> unkeptPasswords_;
    std::optional<std::string> unkeptPassword(const std::string& id) const;
    AirPlayClock* clock_ = nullptr;
    AirPlaySender::Options senderOptions_;
    std::map<int, uint64_t> starts_;
    // Slots whose start waits for the daemon and the secrets (no sender yet).
    std::set<int> launching_;
    uint64_t nextStart_ = 1;
    // Retry state, by slot: a retry is queued; the user asked to keep trying; given up on
    // (approval waits or the password prompt); and the tries of each ladder.
    SlotMarks retryPending_, keepTrying_, exhausted_;
    SlotCounts connectTries_, approvalTries_, unsharedTries_;
    std::shared_ptr<Queue> control_ = dispatcher().makeSerialQueue("ondrel.airplay.control");
    std::shared_ptr<Control> controlState_ = std::make_shared<Control>();
    std::shared_ptr<Queue> stopping_ = dispatcher().makeConcurrentQueue("ondrel.airplay.stopping");
    // Senders handed to the stopping queue: those it has not taken yet, and how many it is
    // stopping now. Going away, the rows stop what is left themselves and wait for the rest,
    // so no sender's pump outlives what it paces and renders from.
    struct Stops {
        std::mutex mutex;
        std::condition_variable idle;
        std::vector<std::shared_ptr<AirPlaySender>> waiting;
        int running = 0;
    };
    std::shared_ptr<Stops> stops_ = std::make_shared<Stops>();
    std::unique_ptr<AirPlaySinks> sinks_;
};

}  // namespace ondrel
