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

// Executables as the streams name them; each line's ids are tried in order.
const std::map<std::string, std::vector<std::string>, std::less<>>& executables() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> ids = {
        // Browsers started by a wrapper script.
        {"chrome", {"google-chrome", "com.google.Chrome", "chromium", "org.chromium.Chromium"}},
        {"chromium", {"chromium", "chromium-browser", "org.chromium.Chromium"}},
        {"chromium-browser", {"chromium-browser", "chromium", "org.chromium.Chromium"}},
        {"msedge", {"microsoft-edge", "com.microsoft.Edge"}},
        {"brave", {"brave-browser", "com.brave.Browser"}},
        {"vivaldi-bin", {"vivaldi-stable", "com.vivaldi.Vivaldi"}},
        {"opera", {"opera", "com.opera.Opera"}},
        {"firefox-bin", {"firefox", "firefox-esr", "org.mozilla.firefox"}},
        {"firefox-esr", {"firefox-esr", "firefox", "org.mozilla.firefox"}},
        {"zen-bin", {"zen", "app.zen_browser.zen"}},
        // Electron apps, whose program is named after the app, not its entry.
        {"Discord", {"discord", "com.discordapp.Discord"}},
        {"DiscordPTB", {"discord-ptb", "com.discordapp.DiscordPTB"}},
        {"DiscordCanary", {"discord-canary", "com.discordapp.DiscordCanary"}},
        {"slack", {"slack", "com.slack.Slack"}},
        {"spotify", {"spotify", "spotify-client", "com.spotify.Client"}},
        {"teams-for-linux", {"teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux"}},
        {"whatsapp-for-linux", {"whatsapp-for-linux", "com.github.eneshecan.WhatsAppForLinux"}},
        {"tidal-hifi", {"tidal-hifi", "com.mastermindzh.tidal-hifi"}},
        {"signal-desktop", {"signal-desktop", "org.signal.Signal"}},
        {"code", {"code", "com.visualstudio.code"}},
        {"zoom", {"Zoom", "zoom", "us.zoom.Zoom"}},
    };
    return ids;
}

const std::vector<std::string> none;

}  // namespace

const std::vector<std::string>& linuxAppIds(std::string_view id) {
    auto it = table().find(id);
    return it == table().end() ? none : it->second;
}

const std::vector<std::string>& linuxAppIdsForExecutable(std::string_view binary) {
    auto it = executables().find(binary);
    return it == executables().end() ? none : it->second;
}

}  // namespace ondrel
