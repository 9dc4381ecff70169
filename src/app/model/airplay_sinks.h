#pragma once
// AirPlay rows played through the sound server's RAOP sinks, where no sender program is there
// and PipeWire serves the sound: one sink per playing row, made in a PipeWire connection of
// the model's own, which the engine then plays to as it plays to a local output. The row stays
// an AirPlay row; its status follows the sink's connection to the receiver.
//
// A receiver that goes away (it restarts, or refuses or drops the connection) is noticed
// from the sink's connection, and its sink is made again until the receiver takes the stream:
// the sink itself never reconnects.
//
// Main thread only, like the model. Owned by the AirPlay rows.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/airplay/airplay_receiver.h"
#include "core/airplay/airplay_sink_plan.h"
#include "core/airplay/airplay_sink_timing.h"
#include "core/airplay/airplay_status.h"
#include "platform/audio/linux/raop_sink.h"

namespace ondrel {

class AppModel;
class RepeatingTimer;

class AirPlaySinks {
  public:
    // How long a new sink may take to reach its receiver, and how long a receiver may take
    // to answer a connection, before the sink is made again.
    static constexpr double refusedAfterSec = 1.0;
    static constexpr double unansweredAfterSec = 5.0;
    // How long a receiver that took the connection may hold back the stream before it is
    // taken as asking for a (or another) password.
    static constexpr double withheldAfterSec = 4.0;
    static constexpr double watchIntervalSec = 0.2;

    using PasswordFor = std::function<std::optional<std::string>(const std::string& receiverID)>;
    // `askPassword(slot)` runs when a receiver wants a password it was not given, or refused
    // the one it was.
    AirPlaySinks(AppModel& model, PasswordFor passwordFor, std::function<void(int)> askPassword);
    ~AirPlaySinks();  // every sink goes
    AirPlaySinks(const AirPlaySinks&) = delete;
    AirPlaySinks& operator=(const AirPlaySinks&) = delete;

    // The sound server can carry AirPlay rows: the audio layer is the sound server's and that
    // server is PipeWire's, with its RAOP module.
    static bool serverCanHost();

    // Makes the slot's sink (its row says connecting, or why it cannot play).
    void start(int slot, const AirPlayReceiver& receiver);
    // Removes the slot's sink, unbinding its engine slot first.
    void stop(int slot);
    void stopAll();
    bool has(int slot) const { return entries_.contains(slot); }
    // The UID of the slot's sink once the audio layer lists it.
    std::optional<std::string> deviceUID(int slot) const;

  private:
    struct Entry;
    bool make(int slot, Entry& entry);
    void drop(int slot, Entry& entry);
    void remake(int slot, Entry& entry, const std::string& why);
    void watch();
    void watchOne(int slot, Entry& entry, double now);
    void setStatus(int slot, const AirPlayStatus& status);
    // The rate of the graph the engine plays to the entry's sink in (see
    // airplay_sink_timing.h); 0 until known.
    double graphRateHz(const Entry& entry) const;
    // A streaming row's latency beyond its sink's report follows that rate.
    void followGraphRate(int slot, const Entry& entry);
    RaopSinkHost* host();
    // This process's sockets, read at most once a tick for all the sinks.
    const RaopSockets& sockets();

    AppModel& model_;
    PasswordFor passwordFor_;
    std::function<void(int)> askPassword_;
    std::unique_ptr<RaopSinkHost> host_;
    std::map<int, std::unique_ptr<Entry>> entries_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::optional<RaopSockets> tickSockets_;
};

}  // namespace ondrel
