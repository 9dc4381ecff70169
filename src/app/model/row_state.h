#pragma once
// One output row of the model: a local device, an AirPlay receiver, a Cast device or a guest.
// A plain value compared member by member; its index in the model's rows is its engine slot.
// Times are monotonic seconds (clock.h).

#include <optional>
#include <string>

#include "app/model/model_types.h"
#include "core/airplay/airplay_status.h"
#include "core/cast/cast_output_sender.h"
#include "core/settings/eq_settings.h"
#include "remotekit/room/row_place.h"

namespace ondrel {

struct RowState {
    RowID id = RowID::make();
    std::optional<std::string> deviceUID;
    std::optional<std::string> deviceName;
    std::optional<std::string> airplayID;
    std::optional<std::string> airplayName;
    std::optional<AirPlayStatus> airplayStatus;
    std::optional<std::string> castID;
    std::optional<std::string> castName;
    std::optional<CastSenderStatus> castStatus;
    bool castSynced = false;
    std::optional<std::string> guestID;
    std::optional<std::string> guestName;
    std::optional<GuestSenderStatus> guestStatus;
    std::optional<double> connectingSince;
    bool connectStalled = false;
    double streamLatencyMs = 0;
    double measuredLatencyMs = 0;
    LatencySource latencySource = LatencySource::none;
    bool pairingOffered = false;
    bool passwordOffered = false;
    double delayMs = 0;
    double volume = 1;
    bool muted = false;
    bool collapsed = false;
    bool disabled = false;
    bool heldAfterRestart = false;
    std::optional<std::string> customName;
    bool connected = false;
    bool failedToOpen = false;
    bool starting = false;
    bool primed = false;
    std::optional<double> primedSince;
    bool measureHintDue = false;
    double ppm = 0;
    std::optional<double> bornAt;
    int order = 0;
    int hue = 0;
    EQSettings eq = EQSettings::flat();
    std::optional<double> eqClippedAt;
    RowPlace place;
    double engineLateMs = 0;

    bool operator==(const RowState&) const = default;

    bool isAirPlay() const { return airplayID.has_value(); }
    bool isCast() const { return castID.has_value(); }
    bool isGuest() const { return guestID.has_value(); }
    // Neither AirPlay, Cast nor guest (its device UID may still be absent).
    bool isLocal() const { return !isAirPlay() && !isCast() && !isGuest(); }
    // It names some output.
    bool isAssigned() const { return deviceUID || airplayID || castID || guestID; }
    bool airplayIs(AirPlayStatus::Kind kind) const {
        return airplayStatus && airplayStatus->kind == kind;
    }
    bool castIs(CastSenderStatus::Kind kind) const {
        return castStatus && castStatus->kind == kind;
    }
};

// The record of the last removed output, for undo. Two records are the same when their ids are.
struct RemovedOutput {
    RowID id = RowID::make();
    std::string name;
    RowState row;
    bool operator==(const RemovedOutput& other) const { return id == other.id; }
};

// One output as the lists show it: its slot and a copy of its row.
struct ShownRow {
    int slot = 0;
    RowState row;
    bool operator==(const ShownRow&) const = default;
};

}  // namespace ondrel
