// Moving a copy started from its AppImage into ~/Applications: every decision over a fake
// filesystem and process list, the version comparison and answer, the desktop entry's
// quoting, and real runs with a fake AppImage (a shell script) in a temporary home.
#include "app/system/move_to_applications.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/wait.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using Outcome = MoveToApplications::Outcome;

// ---- decisions --------------------------------------------------------------------------

struct Case {
    const char* name;
    std::optional<std::string> appImage = "/media/Ondrel.AppImage";
    std::optional<bool> readOnly = true;
    bool installed = false;
    std::optional<std::string> installedVersion{};
    std::string ownVersion = "1.0";
    bool running = false;
    bool quits = true;
    bool answer = false;
    bool installFails = false;
    bool startFails = false;
    // What should happen.
    std::string asked{};  // the question's title; empty: none
    bool copies = false;
    bool asksToQuit = false;
    bool starts = false;
    std::string reported{};  // a part of the report; empty: none
    Outcome outcome = Outcome::stayed;
};

struct Seen {
    std::vector<std::string> questions;
    std::vector<std::string> reports;
    int installs = 0, starts = 0, quitRequests = 0;
};

MoveToApplications::World fakeWorld(const Case& c, Seen& seen) {
    const fs::path installed = "/home/ada/Applications/Ondrel.AppImage";
    MoveToApplications::World w;
    w.appImage = [c] { return c.appImage ? std::optional<fs::path>(*c.appImage) : std::nullopt; };
    w.fromReadOnlyMount = [c] { return c.readOnly; };
    w.installedPath = [installed] { return std::optional<fs::path>(installed); };
    w.exists = [c, installed](const fs::path& p) { return c.installed && p == installed; };
    w.versionOf = [c](const fs::path&) { return c.installedVersion; };
    w.runningCopy = [c](const fs::path&) {
        return c.running ? std::optional<ProcessId>(4242) : std::nullopt;
    };
    w.quitAndWait = [c, &seen](ProcessId pid, double seconds) {
        EXPECT_EQ(pid, 4242);
        EXPECT_EQ(seconds, 10.0);
        ++seen.quitRequests;
        return c.quits;
    };
    w.install = [c, &seen, installed](const fs::path& from,
                                      const fs::path& to) -> std::optional<std::string> {
        EXPECT_EQ(from, fs::path(*c.appImage));
        EXPECT_EQ(to, installed);
        ++seen.installs;
        return c.installFails ? std::optional<std::string>("No space left on device")
                              : std::nullopt;
    };
    w.start = [c, &seen, installed](const fs::path& p) -> std::optional<std::string> {
        EXPECT_EQ(p, installed);
        ++seen.starts;
        return c.startFails ? std::optional<std::string>("Permission denied") : std::nullopt;
    };
    w.ask = [c, &seen](const std::string& title, const std::string&, const std::string&) {
        seen.questions.push_back(title);
        return c.answer;
    };
    w.report = [&seen](const std::string& text) { seen.reports.push_back(text); };
    w.ownVersion = c.ownVersion;
    return w;
}

TEST(MoveToApplicationsDecisions, Table) {
    const std::string move = "Move Ondrel to Applications?";
    const std::string replace = "Replace the installed Ondrel?";
    const std::vector<Case> cases = {
        {.name = "not started from an AppImage", .appImage = std::nullopt},
        {.name = "an AppImage on a writable mount", .readOnly = false},
        {.name = "the mount cannot be read", .readOnly = std::nullopt},
        {.name = "the installed copy itself",
         .appImage = "/home/ada/Applications/./Ondrel.AppImage"},
        {.name = "nothing installed, Not Now", .asked = move},
        {.name = "nothing installed, moved",
         .answer = true,
         .asked = move,
         .copies = true,
         .starts = true,
         .outcome = Outcome::handedOver},
        {.name = "nothing installed, the copy fails",
         .answer = true,
         .installFails = true,
         .asked = move,
         .copies = true,
         .reported = "could not be copied to Applications (No space left on device)"},
        {.name = "the same version installed, not running",
         .installed = true,
         .installedVersion = "1.0",
         .starts = true,
         .outcome = Outcome::handedOver},
        {.name = "the same version installed and running",
         .installed = true,
         .installedVersion = "1.0",
         .running = true,
         .outcome = Outcome::handedOver},
        {.name = "1.9 installed, 1.10 here, Not Now hands over to 1.9",
         .installed = true,
         .installedVersion = "1.9",
         .ownVersion = "1.10",
         .asked = replace,
         .starts = true,
         .outcome = Outcome::handedOver},
        {.name = "1.9 installed, 1.10 here, replaced",
         .installed = true,
         .installedVersion = "1.9",
         .ownVersion = "1.10",
         .answer = true,
         .asked = replace,
         .copies = true,
         .starts = true,
         .outcome = Outcome::handedOver},
        {.name = "replacing a running copy that quits",
         .installed = true,
         .installedVersion = "1.9",
         .ownVersion = "1.10",
         .running = true,
         .answer = true,
         .asked = replace,
         .copies = true,
         .asksToQuit = true,
         // Gone once asked; the fake still lists it, so the hand-over sees it running.
         .outcome = Outcome::handedOver},
        {.name = "replacing a running copy that will not quit",
         .installed = true,
         .installedVersion = "1.9",
         .ownVersion = "1.10",
         .running = true,
         .quits = false,
         .answer = true,
         .asked = replace,
         .asksToQuit = true,
         .reported = "still running and would not quit"},
        {.name = "replacing fails: the installed copy stays",
         .installed = true,
         .installedVersion = "1.9",
         .ownVersion = "1.10",
         .answer = true,
         .installFails = true,
         .asked = replace,
         .copies = true,
         .reported = "could not be copied"},
        {.name = "an installed copy without a readable version",
         .installed = true,
         .ownVersion = "9.9",
         .starts = true,
         .outcome = Outcome::handedOver},
        {.name = "a newer copy installed",
         .installed = true,
         .installedVersion = "2.0",
         .ownVersion = "1.10",
         .starts = true,
         .outcome = Outcome::handedOver},
        {.name = "an unknown version here",
         .installed = true,
         .installedVersion = "1.0",
         .ownVersion = "?",
         .starts = true,
         .outcome = Outcome::handedOver},
        {.name = "the installed copy cannot be started",
         .installed = true,
         .installedVersion = "1.0",
         .startFails = true,
         .starts = true,
         .reported = "could not be opened from Applications: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        const Outcome outcome = MoveToApplications::offerIfNeeded(fakeWorld(c, seen));
        EXPECT_EQ(outcome, c.outcome);
        if (c.asked.empty()) {
            EXPECT_TRUE(seen.questions.empty());
        } else {
            EXPECT_EQ(seen.questions, std::vector<std::string>{c.asked});
        }
        EXPECT_EQ(seen.installs, c.copies ? 1 : 0);
        EXPECT_EQ(seen.quitRequests, c.asksToQuit ? 1 : 0);
        EXPECT_EQ(seen.starts, c.starts ? 1 : 0);
        if (c.reported.empty()) {
            EXPECT_TRUE(seen.reports.empty()) << seen.reports.front();
        } else {
            ASSERT_EQ(seen.reports.size(), 1u);
            EXPECT_NE(seen.reports[0].find(c.reported), std::string::npos) << seen.reports[0];
        }
    }
}

TEST(MoveToApplicationsDecisions, VersionsCompareRunsOfDigitsAsNumbers) {
    struct Row {
        const char* a;
        const char* b;
        int order;
    };
    for (const Row& r : std::vector<Row>{{"1.10", "1.9", 1},
                                         {"1.9", "1.10", -1},
                                         {"1.0", "1.0", 0},
                                         {"1.01", "1.1", 0},
                                         {"2", "10", -1},
                                         {"1.0.1", "1.0", 1},
                                         {"1.0-rc1", "1.0", 1},
                                         {"?", "1.0", 1},
                                         {"99999999999999999999999", "1", 1}}) {
        SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
        EXPECT_EQ(MoveToApplications::compareVersions(r.a, r.b), r.order);
    }
}

TEST(MoveToApplicationsDecisions, VersionAnswers) {
    using P = std::optional<std::string>;
    EXPECT_EQ(MoveToApplications::parseVersion("Ondrel 1.2.3\n"), P("1.2.3"));
    EXPECT_EQ(MoveToApplications::parseVersion("1.2\r\nmore\n"), P("1.2"));
    EXPECT_EQ(MoveToApplications::parseVersion(""), std::nullopt);
    EXPECT_EQ(MoveToApplications::parseVersion("Ondrel \n"), std::nullopt);
    EXPECT_EQ(MoveToApplications::parseVersion(std::string(65, '1')), std::nullopt);
    EXPECT_EQ(MoveToApplications::parseVersion("1.0\x1b[2J"), std::nullopt);
}

TEST(MoveToApplicationsDecisions, TheDesktopEntryQuotesItsPath) {
    const auto entry = MoveToApplications::desktopEntry("/home/a \"b\" $c `d` \\e 100%/O.AppImage");
    ASSERT_TRUE(entry);
    EXPECT_NE(
        entry->find(
            "\nExec=\"/home/a \\\\\"b\\\\\" \\\\$c \\\\`d\\\\` \\\\\\\\e 100%%/O.AppImage\"\n"),
        std::string::npos)
        << *entry;
    EXPECT_FALSE(MoveToApplications::desktopEntry("/home/a\nExec=evil/O.AppImage"));
    EXPECT_FALSE(MoveToApplications::desktopEntry("relative/O.AppImage"));
}

// ---- real runs ----------------------------------------------------------------------------

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MoveToApplicationsRun : public ::testing::Test {
  protected:
    MoveToApplicationsRun() {
        char pattern[] = "/tmp/ondrel-move-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "home");
        fs::create_directories(root / "media");
        image = root / "media" / "Ondrel.AppImage";
        marker = root / "started";
        // The fake AppImage answers --version and otherwise notes that it was started.
        std::ofstream(image) << "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'Ondrel 0.9'; "
                                "exit 0; fi\necho \"$APPIMAGE\" > '"
                             << marker.string() << "'\n";
        fs::permissions(image, fs::perms::owner_all);
        saveAndSet("HOME", (root / "home").string());
        saveAndSet("XDG_DATA_HOME", (root / "share").string());
        saveAndSet("APPIMAGE", image.string());
    }
    ~MoveToApplicationsRun() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        fs::remove_all(root);
    }
    void saveAndSet(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    MoveToApplications::World world(bool answer) {
        auto w = MoveToApplications::thisComputer(
            [this, answer](const std::string& title, const std::string&, const std::string&) {
                questions.push_back(title);
                return answer;
            },
            [this](const std::string& text) { reports.push_back(text); }, "1.0");
        // The fake image lies in a writable temporary folder; the mounted image would not.
        w.fromReadOnlyMount = [] { return std::optional<bool>(true); };
        return w;
    }
    fs::path installed() const { return root / "home" / "Applications" / "Ondrel.AppImage"; }

    fs::path root, image, marker;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    std::vector<std::string> questions, reports;
};

TEST_F(MoveToApplicationsRun, MovesTheImageAcrossWithAnEntryAndStartsTheCopy) {
    EXPECT_EQ(MoveToApplications::offerIfNeeded(world(true)), Outcome::handedOver);
    EXPECT_EQ(questions, std::vector<std::string>{"Move Ondrel to Applications?"});
    EXPECT_TRUE(reports.empty());
    ASSERT_TRUE(fs::is_regular_file(installed()));
    EXPECT_EQ(readAll(installed()), readAll(image));
    EXPECT_NE(fs::status(installed()).permissions() & fs::perms::owner_exec, fs::perms::none);
    const std::string entry = readAll(root / "share" / "applications" / "ondrel-appimage.desktop");
    EXPECT_NE(entry.find("Exec=\"" + installed().string() + "\"\n"), std::string::npos) << entry;
    // The copy was started, on its own.
    ASSERT_TRUE(testkit::waitUntil([&] { return fs::exists(marker); }, 10));
    // What the installed copy answers is read back as its version.
    const auto real = MoveToApplications::thisComputer({}, {}, "1.0");
    EXPECT_EQ(real.versionOf(installed()), std::optional<std::string>("0.9"));
}

TEST_F(MoveToApplicationsRun, AFailedReplacementLeavesTheInstalledCopyAsItWas) {
    fs::create_directories(installed().parent_path());
    fs::copy_file(image, installed());
    const std::string before = readAll(installed());
    // This copy's image has gone (an unmounted image): the copy cannot be read.
    ::setenv("APPIMAGE", (root / "media" / "Gone.AppImage").c_str(), 1);

    EXPECT_EQ(MoveToApplications::offerIfNeeded(world(true)), Outcome::stayed);
    EXPECT_EQ(questions, std::vector<std::string>{"Replace the installed Ondrel?"});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("could not be copied"), std::string::npos) << reports[0];
    EXPECT_EQ(readAll(installed()), before);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(installed().parent_path()))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary copy left behind";
    EXPECT_FALSE(fs::exists(marker)) << "nothing was started";
}

}  // namespace
}  // namespace ondrel
