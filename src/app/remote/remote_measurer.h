#pragma once
// Timing and ranging speakers with one paired phone's microphone. The computer plays test
// sweeps through one output at a time (every other output muted for the run, the user's own
// mutes put back afterwards, never persisted), finds each sweep in its own capture stream,
// tells the phone the host time at which the engine hands it to the output, and turns the
// phone's arrival times into a microphone constant (reference runs), a row's measured latency
// (target runs, undoable) or each placed speaker's distance from the seat (ranging). A single
// sweep on one output identifies a speaker.
//
// One measurer per phone session, made on the session's first measurement command and
// abandoned when the session ends. Every time crossing the link is in seconds of the host
// clock (`RemoteClock::now()`, the engine's `hostSeconds`). Main thread only; every delayed
// step is a main-queue item that holds the measurer weakly and is cancelled with its run.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "app/remote/remote_store.h"
#include "remotekit/remote/mac_message.h"
#include "remotekit/remote/remote_records.h"

namespace ondrel {

class TonePlayer;
class Chirp;

class RemoteMeasurer : public std::enable_shared_from_this<RemoteMeasurer> {
  public:
    using Reference = std::function<std::optional<int>()>;
    using Send = std::function<void(const MacMessage& message)>;
    using Synced = std::function<void(RowID row)>;

    // The phone-facing sentences: fixed English, as every text the phone shows.
    struct Reasons {
        static constexpr const char* busy = "Already timing a speaker.";
        static constexpr const char* notRunning =
            "Ondrel isn’t playing on this computer. Start it and try again.";
        static constexpr const char* notPlaying =
            "That speaker isn’t playing. Check it’s connected and try again.";
        static constexpr const char* notTimed =
            "This speaker isn’t playing in time yet. Give it a few seconds and try again.";
        static constexpr const char* noReference =
            "Nothing on this computer is playing to time against.";
        static constexpr const char* referenceChanged =
            "This computer’s reference speaker changed. Try again.";
        static constexpr const char* noConstant = "Time this computer’s own speakers first.";
        static constexpr const char* noPlayer = "This computer couldn’t play the test sound.";
        static constexpr const char* removed = "That speaker was removed on this computer.";
        static constexpr const char* disagreed =
            "The three chirps didn’t agree. Hold the phone closer to the speaker and try again.";
        // printf-style, with the output's whole latency.
        static constexpr const char* tooLate =
            "Heard it %.0f ms late, which is too far to be real. Try again closer to the speaker.";
        static constexpr const char* roomOff =
            "Turn on the room first, then measure from your seat.";
        static constexpr const char* nothingPlaced = "Place your speakers in the room first.";
        static constexpr const char* roomSilent =
            "None of the speakers in the room is playing. Check they’re connected and try again.";
        static constexpr const char* rangeNoConstant =
            "Sync one speaker first, so Ondrel knows how late this iPhone hears.";
        static constexpr const char* nothingSynced =
            "Sync your speakers first, so Ondrel knows how late each one plays.";
        static constexpr const char* notHeard =
            "Didn’t hear the speakers from here. Sit where you listen, hold the phone at ear "
            "height and try again.";
    };

    static constexpr double toneRate = 48000;
    static constexpr float toneGain = 0.7f;
    static constexpr int searchFrames = 67200;  // the newest 1.4 s of the capture stream
    static constexpr float leastStrength = 14;
    static constexpr double agreement = 6;      // ms
    static constexpr double firstSearch = 0.8;  // s after a train starts, its first search

    static std::shared_ptr<RemoteMeasurer> make(AppModel& model, RemoteStore& store,
                                                std::string phoneID, Reference reference, Send send,
                                                Synced synced);
    ~RemoteMeasurer();
    RemoteMeasurer(const RemoteMeasurer&) = delete;
    RemoteMeasurer& operator=(const RemoteMeasurer&) = delete;

    void measure(const std::string& id, int64_t slot, MeasureRole role);
    void heard(const std::string& id, const std::vector<std::optional<double>>& arrivalsMac);
    void identify(int64_t slot);
    void undo(const std::string& id);
    void finish(const std::string& id);
    void abandon();
    void range(const std::string& id);

    bool hasRun() const { return run_.has_value(); }
    std::optional<std::string> runID() const;

    // How long the sound on its way out of the outputs needs to leave them: 0.45…4 s.
    static double drainSeconds(const AppModel& model);
    // The slots ranging considers, in display order: enabled rows with an output, placed in
    // this room.
    static std::vector<int> rangeRows(const AppModel& model);
    // The key microphone constants are stored under for the row at `slot`.
    static std::string referenceKey(const RowState& row);

  private:
    struct Ranging {
        std::vector<RowID> targets;
        std::vector<RowID> unsynced;
        double micConstantMs = 0;
    };
    struct Run {
        std::string id;
        RowID row;
        MeasureRole role = MeasureRole::target;
        std::string referenceKey;
        double referenceBelievedMs = 0;
        bool identifying = false;
        std::vector<std::optional<double>> presents;
        std::optional<Ranging> ranging;
        std::vector<std::shared_ptr<bool>> work;  // cancellation flags of the run's steps
        bool restored = false;
    };
    struct Applied {
        RowID row;
        double measured = 0;
        LatencySource source = LatencySource::none;
        double trim = 0;
    };

    RemoteMeasurer(AppModel& model, RemoteStore& store, std::string phoneID, Reference reference,
                   Send send, Synced synced);

    void fail(const std::string& id, const std::string& reason);
    // The stored player, or a new one; none (and the stored one kept) when it cannot start.
    bool startPlayer();
    void muteAllBut(const std::optional<RowID>& audible);
    void after(double seconds, std::function<void(RemoteMeasurer&)> body);
    void play();
    void find(int index, const Chirp& chirp, uint64_t startFrame, const std::string& id);
    // The host time at which the engine hands the frame found in the newest capture to `slot`.
    std::optional<double> presentation(const Chirp& chirp, uint64_t startFrame, int slot) const;
    void restore(const std::string& id);
    std::optional<int> currentSlot(RowID row) const;
    double believedDeviceMs(int slot) const;
    void finishTiming(const Run& run, double agreedMs,
                      const std::vector<std::optional<double>>& lateness);

    void playRange();
    void setTargetMuted(const std::string& id, RowID row, bool muted);
    void findRanged(int index, const Chirp& chirp, uint64_t startFrame, double started,
                    const std::string& id);
    void rangeHeard(const Run& run, const Ranging& ranging,
                    const std::vector<std::optional<double>>& arrivalsMac);

    AppModel& model_;
    RemoteStore& store_;
    std::string phoneID_;
    Reference reference_;
    Send send_;
    Synced synced_;
    std::unique_ptr<TonePlayer> player_;
    std::optional<Run> run_;
    std::map<std::string, Applied> applied_;
};

}  // namespace ondrel
