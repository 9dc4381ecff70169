#pragma once
// The model's Cast rows: offering and adding devices, one sender per playable row while
// sending (the sync sender unless the device cannot run its receiver), what each sender's
// reports do to its row, the retries and the user's reconnect. Owned by the model, which
// forwards its own Cast operations here; the sender tables it publishes (`castSenders`,
// `castSenderKey`, `castSyncUnavailable`) are the model's observed properties.
//
// A sender is known by its identity: a slot that is stopped and started again, even for the
// same device, holds a new object, and every report and delayed retry of the old one then finds
// another object in the slot and does nothing.
//
// Main thread only, like the model.

#include <memory>
#include <vector>

#include "app/model/slot_bookkeeping.h"
#include "core/cast/cast_device.h"
#include "core/cast/cast_output_sender.h"
#include "core/cast/cast_sender.h"
#include "core/cast/cast_sync_sender.h"

namespace ondrel {

class AppModel;

class CastRows {
  public:
    CastRows(AppModel& model, CastSender::Options senderOptions,
             CastSyncSender::Options syncOptions);
    CastRows(const CastRows&) = delete;
    CastRows& operator=(const CastRows&) = delete;

    // Discovered devices that no row plays yet, in the browser's order.
    std::vector<CastDevice> available() const;
    // Adds a row for the device; refused silently at eight regular rows.
    void add(const CastDevice& device);
    // The browser's list: stored, then the senders follow it while sending.
    void onDevices(const std::vector<CastDevice>& devices);

    // One sender for every playable Cast row that is not held while sending, none otherwise.
    void reconcile();
    void start(int slot, const CastDevice& device);
    void stop(int slot);
    // The user's reconnect: the row is no longer held, its tries start afresh and the sync
    // receiver is tried again.
    void reconnect(int slot);
    // The row was turned on again: a hold from before no longer applies.
    void release(int slot);
    // The row's device turned the sender away (`unreachable`, `replaced`): no automatic retry
    // until the user reconnects the row or sending starts again.
    bool isHeld(int slot) const { return held_.contains(slot); }
    // After the row at `removedSlot` left: the retries waiting at it and behind it are dropped.
    void forgetPendingFrom(int removedSlot);
    // After the row at `removedSlot` left while sending: the senders behind it start again in
    // their new slots; their tries and holds move down with their rows.
    void rebuild(int removedSlot);

    // Sending starts: every row's tries and hold are forgotten.
    void sendingStarted();
    // Sending ends: every sender stops.
    void sendingStopped();
    // The model is going: the senders stop without telling it anything.
    void shutDown();

  private:
    bool isCurrent(int slot, const CastOutputSender* sender) const;
    void onStatus(int slot, const std::shared_ptr<CastOutputSender>& sender, bool synced,
                  const CastDevice& device, const CastSenderStatus& status);
    void onLatency(int slot, double latencyMs);
    void retryLadder(int slot, const std::weak_ptr<CastOutputSender>& sender);
    void stopAll();

    AppModel& model_;
    CastSender::Options senderOptions_;
    CastSyncSender::Options syncOptions_;
    // Retry state, by slot: a retry is queued; held (no automatic retry); the tries so far.
    SlotMarks retryPending_, held_;
    SlotCounts tries_;
};

}  // namespace ondrel
