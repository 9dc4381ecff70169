#pragma once
// The one store of every persisted setting, over the user-defaults store. It keeps no state of
// its own: every read goes to the defaults and every write goes there at once, so two Settings
// over the same defaults always agree. No operation fails, except storing an AirPlay credential
// when the keychain cannot take it. Main thread (the defaults store is main-thread only).

#include <cstdint>
#include <optional>
#include <string>

#include "core/mixer/mixer_settings.h"
#include "core/settings/airplay_credential.h"
#include "core/settings/appearance.h"
#include "core/settings/eq_settings.h"
#include "core/settings/output_settings.h"
#include "core/settings/playback_mode.h"
#include "core/settings/remembered_output.h"
#include "core/settings/visualiser_style.h"
#include "platform/defaults/defaults.h"
#include "platform/keychain/keychain.h"
#include "remotekit/room/room_state.h"

namespace ondrel {

class Settings {
  public:
    // The capture driver's device name when none is set.
    static constexpr const char* defaultDriverName = "Ondrel";
    // Keychain service of the AirPlay pairing credentials; the account is the receiver id.
    static constexpr const char* airplayCredentialService = "Ondrel AirPlay credential";

    Settings(Defaults& defaults, Keychain& keychain) : defaults_(&defaults), keychain_(&keychain) {}

    // --- Output slots ---------------------------------------------------------------------
    // The record under "output<slot>", or the default row when it is absent or does not read;
    // a member that does not read takes its default and the others are kept.
    OutputSettings loadOutput(int slot) const;
    // Before a record that did not read whole is written over, its stored bytes are kept under
    // "output<slot>.unreadable" (the latest such record), so that nothing the user had is lost.
    void saveOutput(int slot, const OutputSettings& settings);

    // Reads 2 when absent or not positive, at most 8; writes clamped to 1..8.
    int outputCount() const;
    void setOutputCount(int count);

    // --- Plain settings -------------------------------------------------------------------
    std::optional<std::string> pendingRestoreUID() const;
    void setPendingRestoreUID(const std::optional<std::string>& uid);
    std::optional<std::string> lastOutputUID() const;
    void setLastOutputUID(const std::optional<std::string>& uid);
    Appearance appearance() const;
    void setAppearance(Appearance appearance);
    bool showInMenuBar() const;
    void setShowInMenuBar(bool on);
    bool openAtLogin() const;
    void setOpenAtLogin(bool on);
    PlaybackMode playbackMode() const;
    void setPlaybackMode(PlaybackMode mode);
    bool syncSlowSpeakers() const;
    void setSyncSlowSpeakers(bool on);
    VisualiserStyle visualiserStyle() const;
    void setVisualiserStyle(VisualiserStyle style);
    bool visualiserHidden() const;
    void setVisualiserHidden(bool hidden);
    // Not clamped here (the model clamps it when it loads it).
    double masterVolume() const;
    void setMasterVolume(double volume);
    EQSettings masterEQ() const;
    void setMasterEQ(const EQSettings& eq);
    MixerSettings appMixer() const;
    void setAppMixer(const MixerSettings& mixer);
    std::optional<std::string> mainWindowTab() const;
    void setMainWindowTab(const std::optional<std::string>& tab);
    bool hasSent() const;
    void setHasSent(bool sent);
    // The flying test sound's point is never stored.
    RoomState room() const;
    void setRoom(const RoomState& room);
    std::string driverName() const;
    void setDriverName(const std::string& name);

    // --- Output memory, names and measure hints -------------------------------------------
    // "cast:" + Cast id, else "air:" + AirPlay id, else "uid:" + device UID, else none.
    static std::optional<std::string> memoryKey(const std::optional<std::string>& deviceUID,
                                                const std::optional<std::string>& airplayID,
                                                const std::optional<std::string>& castID);
    std::optional<RememberedOutput> rememberedOutput(const std::string& key) const;
    void rememberOutput(const RememberedOutput& output, const std::string& key);
    void forgetOutput(const std::string& key);
    std::optional<std::string> customName(const std::string& key) const;
    void setCustomName(const std::optional<std::string>& name, const std::string& key);
    bool measureHintDismissed(const std::string& key) const;
    void dismissMeasureHint(const std::string& key);

    // --- AirPlay identity -----------------------------------------------------------------
    // This computer's AirPlay sender id; the first read may make and store one.
    std::string airplayDeviceID();
    // The stored credential: its sender id from the settings, its secret from the keychain.
    std::optional<AirPlayCredential> airplayCredential(const std::string& receiverID) const;
    // Stores the secret in the keychain first; throws KeychainError (and changes nothing) when
    // the keychain cannot take it. None removes the credential.
    void setAirplayCredential(const std::optional<AirPlayCredential>& credential,
                              const std::string& receiverID);
    // Keeps only the credentials issued to `senderID`; called at every start.
    void pruneAirplayCredentials(const std::string& senderID);
    std::optional<std::string> airplayRoute(const std::string& receiverID) const;
    void setAirplayRoute(const std::optional<std::string>& route, const std::string& receiverID);
    void clearAirplayNTPFlags();

  private:
    std::optional<Json> readRecord(const std::string& key) const;
    template <typename Record>
    void writeRecord(const std::string& key, const Record& record);
    void writeOptionalString(const std::string& key, const std::optional<std::string>& value);
    bool flagDefaultingTrue(const std::string& key) const;

    std::optional<Json> readCollection(const char* key) const;
    void writeCollection(const char* key, const Json& collection);
    std::optional<std::string> smallestCredentialSender() const;
    bool moveClearCredentialsToKeychain(Json& credentials);

    Defaults* defaults_;
    Keychain* keychain_;
};

}  // namespace ondrel
