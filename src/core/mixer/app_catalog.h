#pragma once
// The applications that play: the audio layer's process objects (one per sound-server playback
// stream) folded into one AppSource per application id, this program's own streams left out,
// sorted by id. A stream belongs to the installed application that plays it, else to its own
// application id, else to its sandbox's, else to its executable ("exe:<file name>"): every
// program that plays is an application, with or without a desktop entry. Identities are worked out
// once per object and cached; a refresh reads the list and each object's playing flag.
//
// Thread: not safe for concurrent use; confined to one serial queue (the model's catalogue
// queue) after creation. The value types are plain and may be copied across threads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel {

// The id of a program with no application of its own is its executable after this prefix.
inline constexpr std::string_view kExecutablePrefix = "exe:";

// What a sound stream says of the program that plays it, as the catalogue matches it to an
// installed application.
struct StreamNames {
    std::string appId;  // application.id, a ".desktop" suffix dropped
    std::string flatpakId;
    std::string binary;  // executable file name
    std::string name;    // application.name, cleaned

    bool operator==(const StreamNames&) const = default;
};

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
    std::string icon{};   // the stream's own icon name (a theme icon), or empty

    bool operator==(const AudioProcess&) const = default;
};

struct AppProcess {
    uint32_t object = 0;
    int32_t pid = 0;
    std::string name;
    bool playing = false;
    std::string icon;

    bool operator==(const AppProcess&) const = default;
};

struct AppSource {
    std::string bundleID;               // the application id (a desktop id, or a pseudo id)
    std::vector<AppProcess> processes;  // ascending by object

    const std::string& id() const { return bundleID; }
    bool playing() const;
    size_t processCount() const { return processes.size(); }
    std::vector<uint32_t> processObjects() const;
    // What its streams call the application and the icon they name (the first that does).
    std::string streamName() const;
    std::string streamIcon() const;

    bool operator==(const AppSource&) const = default;
};

// Programs that play what this computer receives as an AirPlay receiver.
bool isAirPlayReceiverProgram(const std::string& binary);

class AppCatalog {
  public:
    // The installed application (its desktop id) that plays a stream, or nothing. Called once
    // per process object.
    using InstalledLookup = std::function<std::optional<std::string>(const StreamNames& stream)>;

    // `ownDesktopId`: this program's desktop id; its streams are left out like its own pid.
    AppCatalog(int32_t ownPID, std::optional<std::string> ownDesktopId,
               InstalledLookup lookup = {});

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
        std::string appId, binary, role, name, icon;
    };
    Identity identify(uint32_t object) const;

    int32_t ownPID_;
    std::optional<std::string> ownDesktopId_;
    InstalledLookup lookup_;
    std::map<uint32_t, Identity> identities_;
    std::vector<AppSource> sources_;
};

}  // namespace ondrel
