#include "core/mixer/linux_app_ids.h"

#include <map>

namespace ondrel {

namespace {

// One line per application; gathered from the distributions' and Flathub's packages.
const std::map<std::string, std::vector<std::string>, std::less<>>& table() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> ids = {
        // Browsers.
        {"com.google.Chrome", {"google-chrome", "com.google.Chrome"}},
        {"org.chromium.Chromium", {"chromium", "chromium-browser", "org.chromium.Chromium"}},
        {"org.mozilla.firefox",
         {"firefox", "firefox-esr", "firefox_firefox", "org.mozilla.firefox"}},
        {"org.mozilla.firefoxdeveloperedition",
         {"firefox-developer-edition", "firefox-devedition"}},
        {"org.mozilla.nightly", {"firefox-nightly", "firefox-trunk"}},
        {"com.microsoft.edgemac", {"microsoft-edge", "com.microsoft.Edge"}},
        {"com.brave.Browser", {"brave-browser", "com.brave.Browser"}},
        {"com.operasoftware.Opera", {"opera", "com.opera.Opera"}},
        {"com.vivaldi.Vivaldi", {"vivaldi-stable", "com.vivaldi.Vivaldi"}},
        {"app.zen-browser.zen", {"zen", "app.zen_browser.zen"}},
        // Notifications.
        {"net.whatsapp.WhatsApp", {"whatsapp-for-linux", "com.github.eneshecan.WhatsAppForLinux"}},
        // Music.
        {"com.spotify.client", {"spotify", "spotify-client", "com.spotify.Client"}},
        {"com.tidal.desktop", {"tidal-hifi", "com.mastermindzh.tidal-hifi"}},
        // Calls.
        {"us.zoom.xos", {"Zoom", "zoom", "us.zoom.Zoom"}},
        {"com.microsoft.teams2", {"teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux"}},
        {"com.microsoft.teams", {"teams", "com.microsoft.Teams"}},
        {"com.tinyspeck.slackmacgap", {"slack", "com.slack.Slack"}},
        {"com.hnc.Discord", {"discord", "com.discordapp.Discord"}},
        {"com.hnc.DiscordPTB", {"discord-ptb", "com.discordapp.DiscordPTB"}},
        {"com.hnc.DiscordCanary", {"discord-canary", "com.discordapp.DiscordCanary"}},
        {"Cisco-Systems.Spark", {"webex"}},
        {"com.skype.skype", {"skypeforlinux", "com.skype.Client"}},
        {"com.teamspeak.TeamSpeak3", {"teamspeak3", "com.teamspeak.TeamSpeak"}},
    };
    return ids;
}

}  // namespace

const std::vector<std::string>& linuxAppIds(std::string_view id) {
    static const std::vector<std::string> none;
    auto it = table().find(id);
    return it == table().end() ? none : it->second;
}

}  // namespace ondrel
