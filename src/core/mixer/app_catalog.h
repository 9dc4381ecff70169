#pragma once
// The applications that play: the audio layer's process objects (one per sound-server playback
// stream) folded into one AppSource per application id, this program's own streams left out,
// sorted by id. Identities are worked out once per object and cached; a refresh reads the list
// and each object's playing flag.
//
// Thread: not safe for concurrent use; confined to one serial queue (the model's catalogue
// queue) after creation. The value types are plain and may be copied across threads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

// What the catalogue reads of one process object. `appId` is its resolved application id
// (empty: no application), `name` the stream's own application name, already cleaned.
struct AudioProcess {
    uint32_t object = 0;
    int32_t pid = 0;
    std::string appId;
    std::string binary;  // executable file name
    std::string role;    // media role
    std::string name;
    bool output = false;  // playing now

    bool operator==(const AudioProcess&) const = default;
};

struct AppProcess {
    uint32_t object = 0;
    int32_t pid = 0;
    std::string name;
    bool playing = false;

    bool operator==(const AppProcess&) const = default;
};

struct AppSource {
    std::string bundleID;               // the application id (a desktop id, or a pseudo id)
    std::vector<AppProcess> processes;  // ascending by object

    const std::string& id() const { return bundleID; }
    bool playing() const;
    size_t processCount() const { return processes.size(); }
    std::vector<uint32_t> processObjects() const;

    bool operator==(const AppSource&) const = default;
};

// Programs that play what this computer receives as an AirPlay receiver.
bool isAirPlayReceiverProgram(const std::string& binary);

class AppCatalog {
  public:
    // Maps a stream's executable (file name) to an installed application's desktop id, or
    // nothing. Called once per process object.
    using ExecutableLookup = std::function<std::optional<std::string>(const std::string& binary)>;

    // `ownDesktopId`: this program's desktop id; its streams are left out like its own pid.
    AppCatalog(int32_t ownPID, std::optional<std::string> ownDesktopId,
               ExecutableLookup lookup = {});

    // Reads the process list of the installed audio system and rebuilds `sources`; true only
    // when the list differs from the previous one.
    bool refresh();
    const std::vector<AppSource>& sources() const { return sources_; }

    static std::vector<AppSource> fold(const std::vector<AudioProcess>& processes, int32_t ownPID,
                                       const std::optional<std::string>& ownBundle);
    static std::optional<std::string> sourceID(const AudioProcess& process);
    static std::string displayName(const AudioProcess& process);

  private:
    struct Identity {
        int32_t pid = 0;
        std::string appId, binary, role, name;
    };
    Identity identify(uint32_t object) const;

    int32_t ownPID_;
    std::optional<std::string> ownDesktopId_;
    ExecutableLookup lookup_;
    std::map<uint32_t, Identity> identities_;
    std::vector<AppSource> sources_;
};

}  // namespace ondrel
