// App identity over a fixture tree of applications/ folders: desktop ids, first id wins, hidden
// and foreign entries, localised names, executables and Flatpak launchers; and the name
// fallbacks for ids that are not installed.

#include "core/mixer/app_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

class FixtureTree {
  public:
    FixtureTree() {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("ondrel-apps-" + std::to_string(random()));
        fs::create_directories(root_);
    }
    ~FixtureTree() {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    fs::path folder(const std::string& name) const { return root_ / name / "applications"; }
    void write(const std::string& folderName, const std::string& relative,
               const std::string& text) const {
        const fs::path path = folder(folderName) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

  private:
    fs::path root_;
};

std::string entry(const std::string& body) {
    return "[Desktop Entry]\nType=Application\n" + body;
}

class AppIdentityTree : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.write("home", "org.example.Player.desktop",
                   entry("Name=Player\nName[de]=Spieler\nName[de_AT]=Abspieler\n"
                         "Icon=org.example.Player\nExec=env GDK_BACKEND=x11 \"/opt/My Player/"
                         "player-bin\" %U\nTryExec=/usr/bin/player\n"));
        tree.write("home", "hidden-app.desktop", entry("Name=Gone\nHidden=true\nExec=gone\n"));
        tree.write("home", "kde/konsole.desktop", entry("Name=Konsole\nExec=konsole\n"));
        tree.write("home", "settings-link.desktop",
                   "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
        tree.write("system", "org.example.Player.desktop", entry("Name=Second copy\nExec=other\n"));
        tree.write("system", "hidden-app.desktop", entry("Name=Still there\nExec=gone\n"));
        tree.write("system", "helper.desktop",
                   entry("Name=Helper\nNoDisplay=true\nExec=helper --daemon\n"));
        tree.write("system", "shairport-sync.desktop",
                   entry("Name=Shairport Sync\nExec=shairport-sync\n"));
        tree.write("system", "bad\xff.desktop", entry("Name=Bad\xff\xe2\x80\xae name\nExec=bad\n"));
        tree.write("system", "google-chrome.desktop",
                   entry("Name=Google Chrome\nExec=/usr/bin/google-chrome-stable %U\n"
                         "StartupWMClass=Google-chrome\n"));
        tree.write("system", "signal.desktop",
                   entry("Name=Signal\nExec=/usr/bin/electron29 /usr/lib/signal/app.asar\n"));
        tree.write("system", "Zoom.desktop", entry("Name=Zoom\nExec=/usr/bin/zoom-launcher %U\n"));
        tree.write("system", "org.gnome.Rhythmbox3.desktop",
                   entry("Name=Rhythmbox\nExec=rhythmbox %U\nStartupWMClass=rhythmbox\n"));
        tree.write("flatpak", "com.spotify.Client.desktop",
                   entry("Name=Spotify\nExec=/usr/bin/flatpak run --branch=stable "
                         "com.spotify.Client\nX-Flatpak=com.spotify.Client\n"));
    }
    FixtureTree tree;
};

TEST_F(AppIdentityTree, InstalledApplicationsNamesAndExecutables) {
    AppIdentity identity({tree.folder("home"), tree.folder("system"), tree.folder("flatpak"),
                          tree.folder("missing")},
                         desktopLocaleKeys("de_AT.UTF-8"));
    EXPECT_EQ(identity.loadInstalled(),
              (std::vector<std::string>{"kde-konsole", "org.example.Player", "Zoom", "bad\xff",
                                        "google-chrome", "org.gnome.Rhythmbox3", "shairport-sync",
                                        "signal", "com.spotify.Client"}));
    struct Row {
        std::string id;
        bool installed;
        std::string name;
    };
    const Row rows[] = {
        {"org.example.Player", true, "Abspieler"},  // the most specific locale, first copy
        {"kde-konsole", true, "Konsole"},           // a subfolder joins the id with "-"
        {"hidden-app", false, "hidden-app"},        // hidden here, so gone everywhere
        {"settings-link", false, "settings-link"},  // not an application
        {"helper", true, "Helper"},                 // installed though not offered
        {"bad\xff", true, "Bad\xef\xbf\xbd name"},  // outside bytes cleaned
        {"com.spotify.Client", true, "Spotify"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(identity.isInstalled(row.id), row.installed);
        EXPECT_EQ(identity.name(row.id, std::nullopt), row.name);
    }
    EXPECT_EQ(identity.icon("org.example.Player"), "org.example.Player");
    EXPECT_EQ(identity.icon("kde-konsole"), std::nullopt);

    const std::pair<std::string, std::optional<std::string>> executables[] = {
        {"player", "org.example.Player"},      // TryExec's file name
        {"player-bin", "org.example.Player"},  // Exec's program past env and quotes
        {"other", std::nullopt},               // the shadowed copy's program
        {"helper", "helper"},
        {"gone", std::nullopt},
        {"flatpak", std::nullopt},  // a Flatpak launcher matches by its id only
        {"konsole", "kde-konsole"},
    };
    for (const auto& [exe, id] : executables) {
        EXPECT_EQ(identity.idForExecutable(exe), id) << exe;
    }
    EXPECT_TRUE(identity.hasAirPlayReceiver());

    // What a stream says (application id, Flatpak id, executable, name) to the installed
    // application that plays it.
    const std::pair<StreamNames, std::optional<std::string>> streams[] = {
        {{"org.example.Player", "", "whatever", ""}, "org.example.Player"},  // its own id
        {{"", "com.spotify.Client", "spotify", ""}, "com.spotify.Client"},   // Flatpak id
        {{"", "", "chrome", "Google Chrome"}, "google-chrome"},              // the browsers' table
        {{"Google-Chrome", "", "x", ""}, "google-chrome"},    // StartupWMClass, any case
        {{"", "", "rhythmbox", ""}, "org.gnome.Rhythmbox3"},  // StartupWMClass by executable
        {{"", "", "player-bin", ""}, "org.example.Player"},   // Exec's program
        {{"", "", "zoom", ""}, "Zoom"},                       // the Electron apps' table
        {{"", "", "konsole", ""}, "kde-konsole"},
        {{"", "", "electron29", "Signal"}, "signal"},  // a shared Electron program, by name
        {{"", "", "electron29", "Nobody"}, std::nullopt},
        {{"org.example.Missing", "", "paplay", "Music Player"}, std::nullopt},
        {{"", "", "", ""}, std::nullopt},
    };
    for (const auto& [stream, id] : streams) {
        EXPECT_EQ(identity.installedId(stream), id)
            << stream.appId << "|" << stream.flatpakId << "|" << stream.binary;
    }
}

TEST(AppIdentityNames, PseudoIdsRememberedNamesAndIdPieces) {
    AppIdentity identity({}, {});
    struct Row {
        std::string id;
        std::optional<std::string> remembered;
        std::string name;
    };
    const Row rows[] = {
        {"alerts", "Anything", "Alert sounds"},
        {"airplay", std::nullopt, "AirPlay to this computer"},
        {"x.y.Player", std::nullopt, "Player"},
        {"Player", std::nullopt, "Player"},
        {"x..Player.", std::nullopt, "Player"},
        {"", std::nullopt, ""},
        {"...", std::nullopt, "..."},
        {"x.y.Player", "My Player", "My Player"},
        {"exe:paplay", std::nullopt, "paplay"},  // a program without an entry: its executable
        {"exe:paplay", "Music Player", "Music Player"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(identity.name(row.id, row.remembered), row.name) << row.id;
    }
    EXPECT_TRUE(identity.isApp("alerts"));
    EXPECT_TRUE(identity.isApp("airplay"));
    EXPECT_FALSE(identity.isApp("x.y.Player"));
    EXPECT_FALSE(identity.hasAirPlayReceiver());
}

TEST(DesktopEntryParts, LocaleKeysAndDesktopIds) {
    EXPECT_EQ(desktopLocaleKeys("sr_RS.UTF-8@latin"),
              (std::vector<std::string>{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}));
    EXPECT_EQ(desktopLocaleKeys("he"), std::vector<std::string>{"he"});
    EXPECT_TRUE(desktopLocaleKeys("C").empty());
    EXPECT_EQ(desktopIdOf("a/b/c.desktop"), "a-b-c");
    EXPECT_EQ(desktopIdOf("c.desktop~"), std::nullopt);
    EXPECT_EQ(desktopIdOf(".desktop"), std::nullopt);
    // Keys of other groups and comment lines do not count.
    const DesktopEntry e = parseDesktopEntry(
        "# Name=Comment\n[Desktop Action new]\nName=New Window\nExec=new\n"
        "[Desktop Entry]\nName = Real\nType=Application\nExec=real\n",
        {});
    EXPECT_EQ(e.name, "Real");
    EXPECT_EQ(e.executables, std::vector<std::string>{"real"});
}

}  // namespace
}  // namespace ondrel
