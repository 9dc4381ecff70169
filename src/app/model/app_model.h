#pragma once
// The application model: the one object that owns every long-lived service, holds the output
// rows and the notices, starts and stops sending, plans the delays and persists every change.
// Views and the remote host read its observed properties (observed.h) and call its operations.
//
// Main thread only. Every delayed action is a one-shot main-queue item that holds the model
// weakly and re-tests its conditions when it fires; every callback the model installs on a
// service holds it weakly too and does nothing once the model is gone.
//
// The AirPlay, Cast and guest senders, their browsers and the guest page server are the
// model's own. The senders' lifecycles, reports and retries live in three row services the
// model owns (AirPlayRows, CastRows, GuestRows); the model's operations of the same names
// forward to them, and the sender tables they keep are the model's observed properties.
//
// Services that other subsystems build (the remote host, the per-app mixer, now-playing, the
// room model, the calibration sheet, the application shell) plug into the model's steps
// through `Seams`; an empty seam is a step whose service is not part of this build.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/model/model_types.h"
#include "app/model/observed.h"
#include "app/model/row_state.h"
#include "core/airplay/airplay_browser.h"
#include "core/airplay/airplay_metadata.h"
#include "core/airplay/airplay_pairing.h"
#include "core/airplay/airplay_receiver.h"
#include "core/airplay/airplay_sender.h"
#include "core/cast/cast_browser.h"
#include "core/cast/cast_device.h"
#include "core/cast/cast_sender.h"
#include "core/cast/cast_sync_sender.h"
#include "core/engine/audio_devices.h"
#include "core/guests/guest_server.h"
#include "core/mixer/app_catalog.h"
#include "core/mixer/app_gain.h"
#include "core/mixer/app_mixer_engine.h"
#include "core/netout/engine_pull_gate.h"
#include "core/nowplaying/now_playing_info.h"
#include "core/settings/settings.h"
#include "platform/bonjour/local_network.h"
#include "platform/permission/audio_capture_permission.h"
#include "remotekit/sendspin/guest_link.h"

namespace ondrel {

class AirPlayClock;
class AppIdentity;
class AirPlayRows;
class CastRows;
class GuestRows;
class GuestSender;
class Defaults;
class Keychain;
class LoginItem;
class MultiOutputEngine;
class NowPlaying;
class DeviceMonitor;
class LatencyWatcher;
class LoweredStreams;
class DebugLogWriter;
class OutputRestorer;
class RepeatingTimer;
class SignalWatcher;

// A running delay calibration as the model sees it (the calibration sheet's side builds it).
class Calibration {
  public:
    virtual ~Calibration() = default;
    virtual bool isDone() const = 0;              // a result is ready
    virtual void apply() = 0;                     // store the result, then end like cancel()
    virtual void cancel() = 0;                    // end without a result, restoring the row
    virtual std::optional<int> slot() const = 0;  // the calibrated row's current slot
    virtual RowID rowID() const = 0;              // the row measured
    virtual RowID referenceID() const = 0;        // the row measured against
    virtual std::string method() const = 0;       // the chosen method's raw value
    virtual void setMethod(const std::string&) = 0;
};

class AppModel {
  public:
    static constexpr int maxRows = 20;
    static constexpr int maxRegularRows = 8;
    static constexpr double guardIntervalSec = 2.0;
    static constexpr double resumeWindowSec = 20.0;
    static constexpr double telemetryIntervalSec = 0.1;
    static constexpr double rateRestartDelaySec = 1.0;
    static constexpr double driverRecheckSec = 1.0;
    static constexpr int driverRechecks = 6;
    static constexpr int levelBufferCount = 192;
    static constexpr uint16_t guestPort = 7766;
    // A daemon starting with the session answers within this; later it is looked at as often.
    static constexpr double discoveryCheckSec = 5;
    static constexpr double guestPatienceSec = 15;
    static constexpr double guestRate = 48000;
    // The text the "driver" notice copies when the build cannot install the driver itself.

    struct Seams {
        // The remote host's reference slot, which an automatic arrangement puts in the middle;
        // none when empty.
        std::function<std::optional<int>()> remoteReferenceSlot;
        // Now-playing: whether media are playing, and a media command (1 pause, 0 play). Empty:
        // whether nowPlayingInfo says it plays, and a command goes nowhere.
        std::function<bool()> mediaPlaying;
        std::function<void(int command)> sendMediaCommand;
        // The per-app mixer: stops polling, writes what is pending, releases every tap.
        std::function<void()> shutDownMixer;
        // Now-playing: started once sending is on and every sender runs; stopped when sending
        // ends, after the network senders and before the engine.
        std::function<void()> startNetworkOutputs;
        std::function<void()> stopNetworkOutputs;
        // This computer's interface addresses, for the "multihomed" notice; empty: the system's
        // list of up interfaces with their addresses and netmasks.
        std::function<std::vector<InterfaceAddress>()> interfaceAddresses;
        // Every authorised phone gets the state at once.
        std::function<void()> pushToRemotes;
        // A calibration of the row at `slot`; none when no reference row exists.
        std::function<std::shared_ptr<Calibration>(AppModel&, int slot)> makeCalibration;
        // The application shell.
        std::function<void()> terminate;
        std::function<void(const std::string& url)> openURL;
        std::function<void(const std::string& text)> copyToPasteboard;
        // Whether the interface reads right to left (asked once); none: left to right.
        std::function<bool()> readsRightToLeft;
    };

    // What the AirPlay side runs on; tests replace parts of it.
    struct AirPlayEnvironment {
        AirPlayBrowser::Options browser;  // the system's Bonjour and this computer's identity
        AirPlayClock* clock = nullptr;    // AirPlayClock::shared()
        AirPlaySender::Options sender;    // its sharedClockRunning follows `clock` when empty
        AirPlayPairing::Options pairing;
    };

    // What the Cast side runs on; tests put a scripted device behind the senders.
    struct CastEnvironment {
        CastBrowser::Options browser;
        CastSender::Options sender;
        CastSyncSender::Options syncSender;  // the sync receiver's application id and origin
    };

    // The guest page server; tests listen on any free port and name the LAN address.
    struct GuestEnvironment {
        uint16_t port = guestPort;
        std::function<std::optional<std::string>()> lanIPv4;  // none: GuestServer::lanIPv4
    };

    // The per-app mixer; tests give it a builder and a fixture of installed applications.
    struct MixerEnvironment {
        // Makes the engine's mix builder on the worker's queue; none: sound-server stream
        // volumes, noted in the settings store so that a start after a crash can put them back.
        AppMixerEngine::BuilderFactory builder;
        // Names, icons and installed applications; none: the user's desktop entries.
        std::shared_ptr<AppIdentity> identity;
        // How long the quit waits for the streams to be put back (tests on virtual time: 0).
        double shutdownWaitSec = 1.5;
    };

    struct Environment {
        Defaults& defaults;
        Keychain& keychain;
        LoginItem* loginItem = nullptr;  // none: the user's autostart entry
        bool handleSignals = true;
        // A first start (no output rows stored yet) fills its rows with this user's own output
        // (the default before Ondrel) and the next free device, so that turning Ondrel on plays
        // at once; off: the rows of a first start have no device.
        bool fillFirstStartRows = false;
        std::optional<std::filesystem::path> resourcesDirectory{};
        // Where this copy's capture-driver installer lies (<prefix>/libexec/ondrel); none: only
        // the resources folder is searched.
        std::optional<std::filesystem::path> driverDirectory{};
        std::optional<std::string> driftLogPath{};  // none: the default drift log
        Seams seams{};
        AirPlayEnvironment airplay{};
        CastEnvironment cast{};
        GuestEnvironment guests{};
        MixerEnvironment mixer{};
    };

    explicit AppModel(Environment environment);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    Seams& seams() { return seams_; }
    MultiOutputEngine& engine() { return *engine_; }
    Settings& settings() { return settings_; }
    OutputRestorer& restorer() { return *restorer_; }
    LatencyWatcher& latencyWatcher() { return *latencyWatcher_; }
    DebugLogWriter& debugLog() { return *debugLog_; }
    double launched() const { return launched_; }

    // ---- observed state -------------------------------------------------------------------
    Observed<bool> isRunning{false};
    Observed<std::vector<RowState>> rows;
    Observed<std::vector<AudioDevice>> outputDevices;
    Observed<std::vector<AirPlayReceiver>> airplayReceivers;
    Observed<std::vector<CastDevice>> castDevices;
    Observed<bool> airplayAvailable{false};
    // Whether the discovery service (Avahi) answers; checked every discoveryCheckSec.
    Observed<bool> discoveryRunning{true};
    Observed<bool> blackHoleInstalled{false};
    Observed<bool> installingDriver{false};
    Observed<std::optional<std::string>> driverInstallError;
    Observed<bool> canInstallDriver{false};
    Observed<std::optional<std::string>> startError;
    Observed<std::optional<RestoredOutput>> restoredOutput;
    Observed<bool> restartForRatePending{false};
    Observed<std::vector<double>> engineDelays;
    Observed<std::vector<bool>> lastFast;
    Observed<std::vector<double>> heardMs;
    Observed<std::optional<RemovedOutput>> lastRemoved;
    Observed<std::optional<std::map<RowID, bool>>> preSolo;
    Observed<std::optional<std::map<RowID, bool>>> forcedMutes;
    Observed<std::set<const void*>> forcedMuteHolders;
    Observed<std::shared_ptr<Calibration>> calibrator;
    Observed<std::optional<EQTarget>> eqTarget;
    Observed<std::optional<MainWindowRequest>> mainWindowRequest;
    Observed<bool> heldBandDismissed{false};
    Observed<std::set<std::string>> dismissedNotices;
    // The shared AirPlay timing daemon's restarts in this run of sending, and one under way.
    Observed<int> clockRecoveries{0};
    Observed<bool> recoveringClock{false};
    // AirPlay senders by slot, and the receiver id each was started for. A slot given up on
    // after an approval wait keeps its receiver id with no sender.
    Observed<std::map<int, std::shared_ptr<AirPlaySender>>> airplaySenders;
    Observed<std::map<int, std::string>> airplaySenderKey;
    // Cast senders by slot, the device id each was made for, and the devices whose sync
    // receiver could not start (they get the plain sender until their row is reconnected).
    Observed<std::map<int, std::shared_ptr<CastOutputSender>>> castSenders;
    Observed<std::map<int, std::string>> castSenderKey;
    Observed<std::set<std::string>> castSyncUnavailable;
    // The guest page server and the guests' senders, by client id, with the slot each renders.
    Observed<bool> guestServerStarted{false};
    Observed<std::optional<std::string>> guestServerError;
    Observed<std::optional<GuestLink>> guestLink;
    Observed<std::map<std::string, std::shared_ptr<GuestSender>>> guestSenders;
    Observed<std::map<std::string, int>> guestSlotBound;
    // What plays, as the now-playing client last published it (none: nothing with a title),
    // and the track every network sender is given, made from it.
    Observed<std::optional<NowPlayingInfo>> nowPlayingInfo;
    Observed<std::optional<AirPlayMetadata>> currentTrack;
    // The pairing prompt: open while pairingReceiverID has a value.
    Observed<std::optional<std::string>> pairingReceiverID, pairingReceiverName, pairingError;
    Observed<bool> pairingAwaitingPIN{false};
    Observed<std::shared_ptr<AirPlayPairing>> pairing;
    // The password prompt: open while passwordReceiverID has a value; passwordRejected when a
    // stored password was turned down.
    Observed<std::optional<std::string>> passwordReceiverID, passwordReceiverName;
    Observed<bool> passwordRejected{false};
    // The receiver whose password the keyring refused: it is used until the application quits
    // and the "password-unkept" notice says so.
    Observed<std::optional<std::string>> unkeptPassword;
    // Settings mirrors.
    Observed<Appearance> appearance{Appearance::autoMode};
    Observed<bool> showInMenuBar{true};
    Observed<std::string> driverName;
    Observed<bool> openAtLogin{false};
    Observed<std::optional<std::string>> loginItemError;
    Observed<PlaybackMode> playbackMode{PlaybackMode::together};
    Observed<bool> syncSlowSpeakers{true};
    Observed<bool> visualiserHidden{false};
    Observed<VisualiserStyle> visualiserStyle{VisualiserStyle::sheets};
    Observed<double> masterVolume{1.0};
    Observed<EQSettings> masterEQ{EQSettings::flat()};
    Observed<std::optional<double>> masterEQClippedAt;
    Observed<MixerSettings> mixer;
    Observed<MixerTab> mainTab{MixerTab::outputs};
    Observed<RoomState> room;
    // The per-app mixer: the applications the catalogue lists, the capture permission last
    // read, this computer's output volume in whole percent, the application heard alone, the
    // engine stopped (the sound server stopped answering) or silent (its taps carried no
    // sound), and the applications it could not take over.
    Observed<std::vector<AppSource>> appSources;
    Observed<AudioCapturePermission::Status> mixerPermission{
        AudioCapturePermission::Status::unknown};
    Observed<std::optional<int>> macVolumePercent;
    Observed<std::optional<std::string>> soloedApp;
    Observed<bool> mixerStopped{false};
    Observed<bool> mixerSilent{false};
    Observed<std::set<std::string>> mixerUnavailable;

    // ---- settings mirrors: each setter persists as its mirror does -----------------------
    void setAppearance(Appearance value);
    void setShowInMenuBar(bool value);
    void setVisualiserHidden(bool value);
    void setVisualiserStyle(VisualiserStyle value);
    void setMainTab(MixerTab value);
    void setDriverName(const std::string& value);
    // The stored driver name is not the one this run captures from: the sound-server connection
    // and the capture take the name when the program starts.
    bool driverNameAwaitsRestart() const;
    void setPlaybackMode(PlaybackMode value);
    void setSyncSlowSpeakers(bool value);
    void setRoom(const RoomState& value);
    void setOpenAtLogin(bool value);
    // Not persisted here: the controls that change them write the store and the engine.
    void setMasterVolume(double value);
    void setMasterEQ(const EQSettings& value);
    void setMixer(const MixerSettings& value);
    void toggleVisualiser();
    // Plain observed properties the views may set.
    void setEqTarget(std::optional<EQTarget> target);
    void setMainWindowRequest(std::optional<MainWindowRequest> request);
    void setLastRemoved(std::optional<RemovedOutput> removed);
    void setHeldBandDismissed(bool dismissed);
    void setCalibrator(std::shared_ptr<Calibration> calibration);
    void setRestoredOutput(std::optional<RestoredOutput> restored);

    // ---- counts and folders ---------------------------------------------------------------
    int guestCount() const;
    int regularRowCount() const;
    // Whether any row has an output to play on and is switched on.
    bool anyRowCanPlay() const;
    std::filesystem::path guestPageRoot() const;
    // The fallback artwork's file, made once per process.
    std::optional<std::filesystem::path> appIconArtworkURL() const;
    static void setIconRenderer(std::function<std::optional<std::vector<uint8_t>>()> renderer);

    // ---- sending --------------------------------------------------------------------------
    void startStop();
    bool isTelemetryRunning() const;
    // What SIGINT and SIGTERM do: stop sending (putting the output back), then end.
    void handleTerminationSignal();

    // ---- rows -----------------------------------------------------------------------------
    // Edits one row; observers hear of it only when the row changed. Invalid slots are ignored.
    void updateRow(int slot, const std::function<void(RowState&)>& edit);
    void normaliseOrder();
    void pushRow(int slot);
    void seedReportedLatency(int slot);
    void pushDelays();
    std::optional<AudioDevice> device(const std::optional<std::string>& uid) const;
    void refreshDeviceNames();
    void refreshLatencyWatches();
    void guardOutput();

    int insertRegularRow(RowState row);
    void addNetworkRow(RowState row, const std::string& memoryKey, void (AppModel::*reconcile)());
    void removeRow(int slot);
    void persist(int slot);
    bool canRemove(int slot) const;
    bool isMissing(int slot) const;

    std::vector<ShownRow> displayRows() const;
    // Adds a local device row. Refused at eight regular rows, for the capture driver itself and
    // for a device another row already plays.
    void addOutput(const std::optional<std::string>& uid);
    void removeOutput(int slot);
    bool canUndoRemove() const;
    void undoRemove();
    void moveRow(int from, int to);
    void moveRow(RowID dragging, RowID onto);

    std::vector<int> heldSlots() const;
    void reconnectHeld(int slot);
    void reconnectAllHeld();
    std::vector<AudioDevice> availableDevices() const;

    // ---- row controls (numbers that are not finite are refused) ---------------------------
    void setDelay(int slot, double delayMs);
    void setShownDelay(int slot, double shownMs);
    double engineDelayMs(int slot) const;
    void setMeasuredLatency(int slot, double latencyMs, LatencySource source);
    void clearMeasuredLatency(int slot);
    // Whether "Forget measured delay" would change the row: it has a latency of its own, and
    // for a guest one other than the figure it joined with.
    bool hasMeasuredLatency(int slot) const;
    void setVolume(int slot, double volume);  // clamped to 0...1
    void setMuted(int slot, bool muted);
    void toggleMuted(int slot);
    bool isSoloed(int slot) const;
    void toggleSolo(int slot);
    void toggleDisabled(int slot);

    // ---- forced mutes and calibration hooks -----------------------------------------------
    void setMutedWithoutRemembering(int slot, bool muted);
    void beginForcedMutes(const void* holder);
    void endForcedMutes(const void* holder);
    bool canCalibrate(int slot) const;
    bool isAudible(int slot) const;
    bool showsMeasureHint(int slot) const;
    void measureFromHint(int slot);
    double reportedLatency(int slot) const;
    void applyCalibration();
    void restartCalibration();

    // ---- equalisers -----------------------------------------------------------------------
    EQSettings eq(const EQTarget& target) const;
    void openEQ(const EQTarget& target);
    void setEQ(int slot, const EQSettings& eq);
    void toggleEQ(int slot);
    std::optional<std::string> matchedEQPreset(int slot) const;
    std::optional<std::string> matchedEQPreset(const EQTarget& target) const;
    void copyEQToAllOutputs(int fromSlot);
    void setEQBand(const EQTarget& target, int index, const EQBand& band);
    void setEQPreamp(const EQTarget& target, double preampDb);
    void applyAutoPreamp(const EQTarget& target);
    bool isEQClipping(int slot) const;
    // The clip mark after one telemetry tick; `now` in monotonic seconds.
    static std::optional<double> nextClipMark(std::optional<double> previous, bool clipped,
                                              double now);

    // ---- names and texts ------------------------------------------------------------------
    std::string rowName(int slot, bool wire = false) const;
    std::string originalName(int slot) const;
    void rename(int slot, const std::optional<std::string>& name);
    bool isRenamed(int slot) const;
    std::string meta(int slot) const;
    std::string ppmText(int slot) const;
    std::optional<std::string> behindText(int slot) const;
    static std::string guestRowName(const std::optional<std::string>& name);
    static std::optional<std::string> noticeWho(const std::vector<std::string>& names);

    // ---- notices --------------------------------------------------------------------------
    std::vector<Notice> notices();
    void dismissNotice(const Notice& notice);
    void recallNotice(int slot);
    std::optional<Notice> notice(int slot) const;
    std::vector<int> noticeSlots(const std::string& id) const;
    void act(const Notice& notice, NoticeButton button);
    void installDriver();
    bool isAwaitingApproval(int slot) const;
    bool leadsOwnGroup(int slot) const;
    bool needsAttention(int slot) const;
    bool isPriming(int slot) const;
    bool canReconnect(int slot) const;

    // ---- AirPlay ----------------------------------------------------------------------------
    static constexpr double airplayRate = 44100;
    static constexpr double approvalRetrySec = 3;
    static constexpr double keepTryingRetrySec = 6;
    static constexpr double clockRecoveryDelaySec = 1;
    static constexpr int maxClockRecoveries = 2;
    // The wait before retry `attempt` (1, 2, 3…): 1.5 s doubling, at most 8 s.
    static double retryDelaySec(int attempt);

    AirPlayBrowser& airplayBrowser() { return *airplayBrowser_; }
    AirPlayRows& airplayRows() { return *airplayRows_; }
    // Discovered receivers that no row plays yet, in the browser's order.
    std::vector<AirPlayReceiver> availableAirPlayReceivers() const;
    // Adds a row for the receiver; refused silently at eight regular rows.
    void addAirPlayOutput(const AirPlayReceiver& receiver);
    // One sender for every playable AirPlay row while sending, none otherwise.
    void reconcileAirPlaySenders();
    void startAirPlaySender(int slot, const AirPlayReceiver& receiver,
                            const std::filesystem::path& binary);
    void stopAirPlaySender(int slot);
    void scheduleRetry(int slot, const AirPlayReceiver& receiver, int attempt);
    // Restarts the shared timing daemon and every AirPlay sender; at most twice per run.
    void recoverSharedClock();
    // The user's reconnect of an AirPlay or a Cast row: its sender starts again at once and its
    // retries start afresh.
    void reconnect(int slot);
    // After the row at `removedSlot` left while sending: the senders of the rows behind it
    // start again in their new slots, with fresh retry state.
    void rebuildAirPlaySenders(int removedSlot);
    // Passes currentTrack on to every network sender.
    void pushNowPlaying();
    // The now-playing client's report: keeps it and its track, passes the track on to every
    // sender and the new state to every phone.
    void nowPlayingChanged(const std::optional<NowPlayingInfo>& info);
    // The client's callback: nowPlayingChanged() while the model exists, nothing after.
    std::function<void(const std::optional<NowPlayingInfo>&)> nowPlayingSink() const;
    // The track record for `info`: its texts, the item id "bundle|title|artist", and its
    // artwork, else the application icon's.
    AirPlayMetadata track(const NowPlayingInfo& info) const;
    // Whether the now-playing client reports a track that plays.
    bool mediaIsPlaying() const;
    // Makes `client` the model's now-playing client, kept for the model's life: its reports
    // reach nowPlayingChanged(), it streams while sending runs, and the room's pause and play
    // go to the player through it.
    void useNowPlaying(std::shared_ptr<NowPlaying> client);

    // ---- Cast ---------------------------------------------------------------------------------
    CastBrowser& castBrowser() { return *castBrowser_; }
    CastRows& castRows() { return *castRows_; }
    // Discovered devices that no row plays yet, in the browser's order.
    std::vector<CastDevice> availableCastDevices() const;
    // Adds a row for the device; refused silently at eight regular rows.
    void addCastOutput(const CastDevice& device);
    // One sender for every playable Cast row that is not held while sending, none otherwise.
    void reconcileCastSenders();
    void startCastSender(int slot, const CastDevice& device);
    void stopCastSender(int slot);
    // After the row at `removedSlot` left while sending: the Cast senders behind it start
    // again in their new slots; their tries and held marks move down with their rows.
    void rebuildCastSenders(int removedSlot);
    // The "cast-firewall" notice for every enabled Cast row whose device never fetched the
    // stream; none when there is no such row.
    std::optional<Notice> castFirewallNotice() const;

    // ---- guests -------------------------------------------------------------------------------
    GuestServer& guestServer();
    GuestRows& guestRows() { return *guestRows_; }
    // Starts the guest page server once; a failed start is tried again at the next call.
    void startGuestServerIfNeeded();
    // Once the guest server runs: its link from the current LAN address (none without one).
    void refreshGuestLink();
    // The guest server's event callback (tests feed events here).
    void handleGuest(const GuestServer::Event& event);
    std::optional<int> guestSlot(const std::string& clientID) const;
    // Pulls the slot's audio at 48 kHz for a guest's stream.
    SendspinRender guestRender(int slot);
    // Moves every guest's sender to its row's slot after an insertion (true) or removal.
    void rebindGuests(bool movingUp);

    // ---- AirPlay pairing and password prompts ---------------------------------------------
    bool canPair(int slot) const;
    bool canEnterPassword(int slot) const;
    void beginPairing(int slot);
    void submitPairingPIN(const std::string& pin);
    void endPairing();
    // The pairing sheet's cancel: the run ends and the prompt closes.
    void cancelPairing();
    void beginPassword(int slot);
    void submitPassword(const std::string& password);
    // The password sheet's cancel.
    void cancelPassword();
    std::optional<int> pairingSlot() const;
    std::optional<int> passwordSlot() const;

    // ---- per-app mixer (app_model_mixer.cpp) ------------------------------------------------
    static constexpr double mixerPollSec = 1.0;
    static constexpr double mixerPermissionRereadSec = 3.0;
    static constexpr double mixerSaveDelaySec = 0.4;

    // Re-reads the capture permission (pushes gains when it changed); asks the user for it.
    void refreshMixerPermission();
    void requestMixerPermission();
    // Works out one gain per catalogued application and hands the map on when it changed.
    void pushGains();
    // Brings a stopped or silent engine back; false when there is none or it refuses.
    bool restartMixer();
    // At quit, after sending stopped: no more polls, the pending save written, every
    // application heard unchanged again.
    void shutDownMixer();
    // Writes the mixer settings now.
    void flushMixer();
    // The application heard alone (none: no solo); gains follow at once.
    void setSoloedApp(std::optional<std::string> id);
    // The map last handed on (none: the next one is handed on whatever it holds).
    const std::optional<AppGainMap>& lastGains() const { return lastGains_; }

    // Applications playing now that are listed (pseudo sources and installed applications),
    // by name with "airplay" first.
    std::vector<AppSource> playingApps() const;
    // Applications kept in the settings that do not play now, "airplay" first whenever it
    // does not play.
    std::vector<std::string> rememberedApps() const;
    std::vector<std::string> byName(const std::vector<std::string>& ids) const;
    static std::vector<std::string> pinningAirPlay(std::vector<std::string> ids);
    std::string appName(const std::string& id) const;
    // The name of the installed application with this id; none for an empty id or one that no
    // installed application has.
    std::optional<std::string> installedAppName(const std::string& id) const;
    std::optional<std::string> appIcon(const std::string& id) const;
    // Installed applications to offer in pickers, by name.
    std::vector<std::string> installedApps() const;
    bool isPlaying(const std::string& id) const;
    std::optional<AppSource> appSource(const std::string& id) const;
    static std::string percent(double level);
    std::string levelArithmetic(const std::string& id) const;
    std::string levelDescription(const std::string& id) const;

    // Each edits the settings and, when they changed, saves them (gains follow at once).
    void setAppLevel(const std::string& id, double level);
    void toggleAppMute(const std::string& id);
    void rememberApp(const std::string& id);
    void forgetApp(const std::string& id);
    void setGroupLevel(const std::string& id, double level);
    void toggleGroupMute(const std::string& id);
    std::string createGroup(const std::string& name, double level,
                            const std::set<std::string>& members);
    void renameGroup(const std::string& id, const std::string& name);
    void removeGroup(const std::string& id);
    void setGroupMembers(const std::string& id, const std::set<std::string>& members);
    void resetGroup(const std::string& id);
    void showTab(MixerTab tab);

    // ---- the room (app_model_room.cpp) -------------------------------------------------------
    static constexpr double flySafetySec = 60;
    // Stored points and the seat stay within this box (metres); a measured distance beyond
    // `farthestMeasuredM` is not believed.
    static constexpr double roomReachM = 100;
    static constexpr double highestM = 50;
    static constexpr double farthestMeasuredM = 100;
    static constexpr int zoneNameLimit = 64;

    // Puts every row that has an output, stands in this room and has no point onto the stage.
    void placeNewRows();
    // Arranges the unplaced rows in front of the seat.
    void autoPlace();
    // Every slot's stereo mix, then the test gains while a sound flies.
    void pushMix();
    void setRoomEnabled(bool enabled);
    // None takes the row off the stage.
    void setPlace(int slot, std::optional<Point3> at);
    void setStereo(int slot, bool stereo);
    // None or blank: this room.
    void setZone(int slot, const std::optional<std::string>& zone);
    void setMeasuredDistance(int slot, std::optional<double> metres);
    void setSeat(const Seat& seat);
    void setStage(double widthDeg, double focus);
    void setRoomSize(double width, double depth, double height);
    // Starts or moves the test sound; ignored while the room is off.
    void fly(const Point3& at);
    void startFly();
    void stopFly();
    bool isFlyStarted() const { return flyStarted_; }

    // ---- levels ---------------------------------------------------------------------------
    double earliestDelayMs() const;
    int spreadMs() const;
    bool drawsWaveform(int slot) const;
    // `at` in monotonic seconds; the first call for a new moment recomputes every level.
    double level(int slot, double at);
    static double envelopeValue(std::span<const float> buffer, double timeAgo, double span);

  private:
    friend class AirPlayRows;
    friend class CastRows;
    friend class GuestRows;
    using Weak = std::weak_ptr<AppModel*>;
    bool validSlot(int slot) const { return slot >= 0 && slot < static_cast<int>(rows().size()); }
    const RowState* rowAt(int slot) const { return validSlot(slot) ? &rows()[slot] : nullptr; }
    void setRows(std::vector<RowState> next) { rows.set(std::move(next)); }
    // Runs `body` with the model when it still exists.
    std::function<void()> weakly(std::function<void(AppModel&)> body) const;

    // Construction, in this order.
    void makeServices(Environment& environment);
    void mirrorSettings();
    void applyMasterVolumeAndEQ();
    // A restore left pending by a crash while sending: the output goes back now.
    void restoreOutputLeftByCrash();
    void readDevices();
    // The stored rows, pushed to the engine, their reported latencies seeded, delays planned.
    void fillFirstStartRows();
    void loadRows();
    // The free device a "nothing plays" notice offers: the output before Ondrel when free,
    // else the first free one.
    std::optional<AudioDevice> freeDeviceToPlayOn() const;
    // The engine's, the device monitor's and the latency watcher's callbacks.
    void listenToEngineAndDevices();
    // The device monitor and the output guard.
    void startWatching();
    // Credentials of an earlier identity of this computer, and last run's timing fallbacks.
    void forgetStaleAirPlaySettings();
    void startDiscovery();
    // SIGINT and SIGTERM stop sending, then end the process.
    void watchTerminationSignals();
    // The per-app mixer: engine, catalogue poll and permission.
    void startMixer(MixerEnvironment& environment);

    RowState loadRow(int slot, int count) const;
    RowPlace defaultPlace(const RowState& row) const;
    void pushToRemotes();
    // The room model's own steps.
    std::vector<bool> roomCounted() const;
    void growRoom();
    void pushTestGains();
    void armFlySafety();
    void endSolo();
    // Every assignment runs its handler: a solo that ended persists every row.
    void setPreSolo(std::optional<std::map<RowID, bool>> snapshot);
    void applyMuted(int slot, bool muted);
    void storeEQ(const EQTarget& target, const EQSettings& eq);
    void onDeviceListChanged();
    void onLatencyChanged(AudioObjectId device);
    void onCaptureRateChanged();
    void startOutputGuard();
    void refreshDriverPresence(int attempt);
    void driverInstalled(bool succeeded, std::optional<std::string> failure, bool cancelled);
    void telemetryTick();
    void stopTelemetry();
    void refreshLevels(double at);
    std::vector<Notice> allNotices() const;
    std::optional<Notice> rowNotice(const std::string& id) const;
    bool rowConcerned(const std::string& id, int slot) const;

    // A sender or pairing run ends on a later turn of the main queue: it may be the one whose
    // callback is running.
    static void retire(std::shared_ptr<void> object);
    void onPairingEvent(const AirPlayPairing* run, const std::string& receiverID,
                        const AirPlayPairing::Event& event);
    // The prompts of a row that is leaving.
    void endPromptsOf(const RowState& row);
    std::optional<Notice> castFirewallNotice(const std::vector<int>& slots) const;
    // The Cast side and the AirPlay side together.
    void reconcileNetworkSenders();

    Seams seams_;
    Defaults& defaults_;
    std::unique_ptr<LoginItem> ownLoginItem_;
    LoginItem* loginItem_ = nullptr;
    std::optional<std::filesystem::path> resourcesDirectory_;

    std::shared_ptr<AppModel*> self_;
    std::unique_ptr<MultiOutputEngine> engine_;
    Settings settings_;
    std::unique_ptr<DeviceMonitor> monitor_;
    std::unique_ptr<DebugLogWriter> debugLog_;
    double launched_ = 0;
    std::unique_ptr<LatencyWatcher> latencyWatcher_;
    std::unique_ptr<OutputRestorer> restorer_;
    std::unique_ptr<AirPlayBrowser> airplayBrowser_;
    AirPlayPairing::Options airplayPairingOptions_;
    std::unique_ptr<AirPlayRows> airplayRows_;
    // Every network sender pulls the engine through this gate; the model closes it before the
    // engine goes.
    std::shared_ptr<EnginePullGate> pullGate_;
    // A render of `slot` through the gate; silence once the gate is closed.
    NetworkRender gatedRender(int slot) const;
    std::unique_ptr<CastBrowser> castBrowser_;
    std::unique_ptr<CastRows> castRows_;
    std::unique_ptr<GuestRows> guestRows_;
    // Counts the runs of sending, so that a delayed action of an earlier run stays idle.
    uint64_t sendingRun_ = 0;
    // The test sound's flight. The safety stop carries the generation it was armed in;
    // re-arming or ending the flight moves the generation on, so a stale stop does nothing.
    bool flyStarted_ = false;
    bool flyPausedMusic_ = false;
    uint64_t flyGeneration_ = 0;

    // The per-app mixer (app_model_mixer.cpp).
    struct MixerPoll;
    static std::function<void()> pollHandler(
        std::shared_ptr<AppCatalog> catalog,
        std::function<void(uint32_t, const std::string&)> admit, Weak model);
    void tookStreamGain(uint32_t object, float gain);
    void removeMixerListener();
    // What the rule last handed to the gain sink was made from.
    struct RuleInputs {
        MixerSettings settings;
        std::optional<std::string> solo;
        bool granted = false;
    };
    std::optional<RuleInputs> ruleFrom_;
    ListenerId mixerListener_ = kNoListener;
    void took(std::optional<std::vector<AppSource>> sources, std::optional<int> macVolume);
    void rememberPlayingApps();
    void saveMixer(const MixerSettings& settings);
    // Saves `edited` when it differs from the settings.
    void saveIfChanged(const MixerSettings& edited);
    static std::optional<int> macVolume();
    std::shared_ptr<AppIdentity> appIdentity_;
    std::shared_ptr<NowPlaying> nowPlaying_;
    NullGainSink nullGainSink_;
    AppGainSink* gainSink_ = &nullGainSink_;
    std::optional<AppGainMap> lastGains_;
    std::shared_ptr<AppCatalog> catalog_;
    std::shared_ptr<Queue> mixerQueue_;
    std::shared_ptr<MixerPoll> mixerPoll_;
    double mixerPermissionReadAt_ = -1e300;
    uint64_t mixerSave_ = 0;  // the pending save's number; 0: none
    uint64_t mixerSaves_ = 0;
    std::unique_ptr<AppMixerEngine> mixerEngine_;
    // Held by the mix builder on the mixer's queues, which may outlive the model; closed when
    // the model goes, since the store it writes to may go right after.
    std::shared_ptr<LoweredStreams> loweredStreams_;
    double mixerShutdownWaitSec_ = 1.5;
    bool mixerShutDown_ = false;
    mutable std::optional<bool> rightToLeft_;

    std::vector<AudioObjectId> lastDeviceIDs_;
    std::unique_ptr<RepeatingTimer> telemetryTimer_;
    std::unique_ptr<RepeatingTimer> outputGuardTimer_;
    std::unique_ptr<RepeatingTimer> discoveryTimer_;
    Bonjour* discoveryBonjour_ = nullptr;
    std::unique_ptr<SignalWatcher> signals_;
    std::map<std::string, double> noticeBirths_;
    std::vector<float> levelBuffer_ = std::vector<float>(levelBufferCount, 0.0f);
    std::vector<double> levels_;
    double levelsAt_ = -1e300;
};

}  // namespace ondrel
