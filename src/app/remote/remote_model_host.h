#pragma once
// What the phone remote shows of the application model and what its commands do there: the
// state snapshot each phone sees, the level frames, the reference output of microphone
// measurements, the audibility watch of the tick, and the dispatch of an authorised phone's
// commands to the model's own operations (the same the windows use), each followed by a push.
// Each phone session gets its own microphone measurer on its first measurement command.
// Steps of services outside the model (now-playing commands, the system volume) go through
// `Seams`; an empty command seam drops its commands.
// Main thread only. Outlives the service it serves (make it first, destroy it last).

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/model/app_model.h"
#include "app/remote/remote_artwork.h"
#include "app/remote/remote_measurer.h"
#include "app/remote/remote_service.h"

namespace ondrel {

class RemoteModelHost {
  public:
    // What plays, as the now-playing side reports it.
    struct Playing {
        NowPlayingState state;  // its artworkKey is filled in here
        std::string trackKey;   // bundle id, title, artist and artwork path joined by "|"
        std::optional<std::string> artworkFile;
    };

    struct Seams {
        // The default output's volume, 0...1; none without a device or a volume control.
        std::function<std::optional<double>()> systemVolume;
        std::function<void(double volume)> setSystemVolume;
        // Now playing: a media command number, a seek, and what plays (none: playing() of the
        // model's own report).
        std::function<void(int command)> mediaCommand;
        std::function<void(double seconds)> seek;
        std::function<std::optional<Playing>()> nowPlaying;
    };

    // What the model's now-playing report says plays: the track key is the bundle id, title,
    // artist and artwork path joined by "|"; the application's name only when it is installed.
    static std::optional<Playing> playing(const AppModel& model);

    // The media command numbers the now-playing side takes.
    static int mediaNumber(MediaCommand command);
    // The longest name a phone may give a row.
    static constexpr size_t maxRowNameCharacters = 64;

    RemoteModelHost(AppModel& model, RemoteStore& store, Seams seams);

    // Callbacks for RemoteService::start(); `service` must be the one they are given to.
    RemoteService::Host host(RemoteService& service);

    std::optional<MacState> snapshot(const std::string& phoneID);
    std::optional<int> referenceSlot();
    MacMessage levels();
    // Carries out an authorised phone's command; true when it pushed the state after it.
    bool handle(const PhoneMessage& message, RemoteService::Session& session);
    // Rows whose heard latency may be stale since they came back from silence.
    const std::set<RowID>& reconnected() const { return reconnected_; }
    void measured(RowID row) { reconnected_.erase(row); }
    // The session's measurer; none until its first measurement command.
    std::shared_ptr<RemoteMeasurer> measurer(const RemoteService::Session& session) const;
    // Whether any phone's measurer has a run (the reference stays where it was meanwhile).
    bool measuring() const;

    static RemoteEQ remoteEQ(const EQSettings& eq);
    static std::optional<std::string> presetID(const EQSettings& eq);
    static RowInfo::Kind kind(const std::string& transport);

  private:
    RowInfo rowInfo(int slot, std::optional<int> reference);
    std::vector<ExtraOutput> extras();
    void watchAudibility();
    bool dispatch(const PhoneMessage& message, RemoteService::Session& session);
    void measure(const PhoneMessage& message, RemoteService::Session& session);
    void dropped(const RemoteService::Session& session);
    void addOutput(const std::string& id);
    std::optional<int> slotInRange(int64_t slot) const;
    void storeMasterEQ(const EQSettings& eq);

    AppModel& model_;
    RemoteStore& store_;
    Seams seams_;
    RemoteService* service_ = nullptr;
    std::optional<RowID> cachedReference_;
    std::set<RowID> reconnected_;
    std::map<RowID, bool> wasAudible_;
    RemoteArtwork artwork_;
    std::map<const RemoteService::Session*, std::shared_ptr<RemoteMeasurer>> measurers_;
};

}  // namespace ondrel
