#include "platform/defaults/file_defaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "platform/defaults/defaults_file_format.h"
#include "platform/defaults/standard_defaults.h"
#include "platform/log/log.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

class FileDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondrel-defaults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ / "config" / "ondrel" / "defaults.json";
        setLogSink([this](LogLevel, std::string_view category, std::string_view message) {
            logged_.push_back(std::string(category) + ": " + std::string(message));
        });
    }
    void TearDown() override {
        setLogSink(nullptr);
        fs::remove_all(dir_);
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void writeFile(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static unsigned modeOf(const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : ~0u;
    }
    std::vector<fs::path> damagedCopies() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
            if (entry.path().filename().string().starts_with("defaults.json.damaged-")) {
                out.push_back(entry.path());
            }
        }
        return out;
    }

    fs::path dir_;
    fs::path file_;
    std::vector<std::string> logged_;
};

TEST_F(FileDefaultsTest, EveryKindOfValueSurvivesARestart) {
    Bytes allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<uint8_t>(i));
    const DefaultsValue room = {{"seat", {{"x", 1.25}, {"y", -0.5}}}, {"names", {"a", "b"}}};
    {
        FileDefaults defaults(file_);
        defaults.set("showInMenuBar", false);
        defaults.set("outputCount", 5);
        defaults.set("masterVolume", 0.1);
        defaults.set("driverName", "Ondrel \"null\" sink ✓");
        defaults.set("output0", allBytes);
        defaults.set("measureHintDismissed", DefaultsValue::array({"uid:a", "air:b"}));
        defaults.set("room", room);
        defaults.set("airplayRoutes", DefaultsValue{{"$data", "not data"}});
        defaults.set("gone", 1);
        defaults.remove("gone");
        defaults.setArgument("AppleTextDirection", true);
        // No flush: the destructor must not lose the last writes.
    }
    FileDefaults reopened(file_);
    EXPECT_EQ(reopened.object("showInMenuBar"), DefaultsValue(false));
    EXPECT_EQ(reopened.integer("outputCount"), 5);
    EXPECT_DOUBLE_EQ(reopened.doubleValue("masterVolume"), 0.1);
    EXPECT_EQ(reopened.string("driverName"), "Ondrel \"null\" sink ✓");
    EXPECT_EQ(reopened.data("output0"), allBytes);
    EXPECT_EQ(reopened.stringArray("measureHintDismissed"),
              (std::vector<std::string>{"uid:a", "air:b"}));
    EXPECT_EQ(reopened.object("room"), room);
    EXPECT_EQ(reopened.dictionary("airplayRoutes")->at("$data"), "not data");
    EXPECT_EQ(reopened.object("gone"), std::nullopt);
    EXPECT_EQ(reopened.object("AppleTextDirection"), std::nullopt);
    EXPECT_EQ(reopened.keys().size(), 8u);
    EXPECT_TRUE(logged_.empty());
}

TEST_F(FileDefaultsTest, FileIsPrivateToTheUser) {
    FileDefaults defaults(file_);
    defaults.set("k", 1);
    ASSERT_TRUE(defaults.flush());
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file_.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A file left readable by others is made private by the next write.
    chmod(file_.c_str(), 0644);
    defaults.set("k", 2);
    ASSERT_TRUE(defaults.flush());
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(FileDefaultsTest, AFileThatIsNoSettingsDocumentIsKeptAsideAndReported) {
    const std::pair<const char*, std::string> cases[] = {
        {"truncated", "{\"outputCount\": 3, \"room\": {\"se"},
        {"empty", ""},
        {"not an object", "[1, 2, 3]"},
        {"binary junk", std::string("\x00\xff\xfe{", 4)},
        {"bytes that are not UTF-8 outside any text", "{\"a\": 1, \xff\"b\": 2}"},
        {"a control character in a text", "{\"a\": 1, \"b\": \"x\x01y\"}"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(file_.parent_path());
        logged_.clear();
        writeFile(file_, text);
        {
            FileDefaults defaults(file_);
            EXPECT_TRUE(defaults.keys().empty());
            ASSERT_TRUE(defaults.damagedCopy());
            EXPECT_EQ(readFile(*defaults.damagedCopy()), text);
            EXPECT_EQ(modeOf(*defaults.damagedCopy()), 0600u);
            ASSERT_EQ(logged_.size(), 1u);
            EXPECT_NE(logged_[0].find(defaults.damagedCopy()->string()), std::string::npos);
            EXPECT_NE(logged_[0].find("could not be read"), std::string::npos);
            defaults.set("outputCount", 4);
            EXPECT_TRUE(defaults.flush());
        }
        EXPECT_EQ(damagedCopies().size(), 1u);
        EXPECT_EQ(FileDefaults(file_).integer("outputCount"), 4);
    }
}

TEST_F(FileDefaultsTest, ABadEntryLosesOnlyItselfAndIsKeptInTheCopy) {
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < 1000; ++i) deep += "}";
    // Every document holds the user's good settings around one entry that cannot be decoded.
    const auto document = [](const std::string& bad) {
        return "{\"outputCount\": 3,\n \"driverName\": \"Caf\u00e9 \\\"sink\\\", {x}\",\n " + bad +
               ",\n \"output0\": {\"$data\": \"AQID\"},\n \"room\": {\"names\": [\"a\", \"b\"]}}\n";
    };
    const std::pair<const char*, std::string> cases[] = {
        {"bad data value", R"("eq": {"$data": "@@@"})"},
        {"data that is not text", R"("eq": {"$data": 7})"},
        {"unknown tag", R"("eq": {"bands": [{"$date": 1}]})"},
        {"nested too deeply", "\"eq\": " + deep},
        {"text that is not UTF-8", "\"eq\": [\"ok\", \"caf\xe9\"]"},
        {"a nested key that is not UTF-8", "\"eq\": {\"b\xc3\x28\": 1}"},
        {"a key that is not UTF-8", "\"e\xffq\": 1"},
    };
    for (const auto& [name, bad] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(file_.parent_path());
        logged_.clear();
        const std::string text = document(bad);
        writeFile(file_, text);
        {
            FileDefaults defaults(file_);
            EXPECT_EQ(defaults.keys(),
                      (std::vector<std::string>{"driverName", "output0", "outputCount", "room"}));
            EXPECT_EQ(defaults.integer("outputCount"), 3);
            EXPECT_EQ(defaults.string("driverName"), "Café \"sink\", {x}");
            EXPECT_EQ(defaults.data("output0"), (Bytes{1, 2, 3}));
            EXPECT_EQ(defaults.dictionary("room")->at("names"), DefaultsValue::array({"a", "b"}));
            ASSERT_TRUE(defaults.damagedCopy());
            EXPECT_EQ(readFile(*defaults.damagedCopy()), text) << "the bad entry's bytes are kept";
            EXPECT_EQ(modeOf(*defaults.damagedCopy()), 0600u);
            ASSERT_EQ(logged_.size(), 1u);
            EXPECT_NE(logged_[0].find(defaults.damagedCopy()->string()), std::string::npos);
            EXPECT_NE(logged_[0].find("could not be read"), std::string::npos);
            EXPECT_TRUE(defaults.flush());
        }
        // The file was written again without the bad entry: the next start is clean.
        logged_.clear();
        FileDefaults again(file_);
        EXPECT_EQ(again.keys().size(), 4u);
        EXPECT_EQ(again.integer("outputCount"), 3);
        EXPECT_FALSE(again.damagedCopy());
        EXPECT_TRUE(logged_.empty());
        EXPECT_EQ(damagedCopies().size(), 1u);
    }
}

TEST_F(FileDefaultsTest, WhatStandsInPlaceOfTheFileIsNeverFollowedNorWaitedOn) {
    const fs::path victim = dir_ / "victim.json";
    struct Case {
        const char* name;
        std::function<void()> plant;
        fs::file_type kept;
    };
    const Case cases[] = {
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(file_.c_str(), 0644), 0); }, fs::file_type::fifo},
        {"symbolic link", [&] { fs::create_symlink(victim, file_); }, fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        writeFile(victim, R"({"outputCount": 7})");
        c.plant();
        // Made on another thread so that a blocking open fails the test instead of hanging it.
        auto opening = std::async(std::launch::async, [&] {
            auto defaults = std::make_unique<FileDefaults>(file_);
            defaults->set("outputCount", 2);
            EXPECT_TRUE(defaults->flush());
            return defaults;
        });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "reading the settings waits on the " << c.name;
            ::close(::open(file_.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader go
        }
        const auto defaults = opening.get();
        ASSERT_TRUE(defaults->damagedCopy());
        EXPECT_EQ(fs::symlink_status(*defaults->damagedCopy()).type(), c.kept);
        if (c.kept == fs::file_type::fifo) {
            EXPECT_EQ(modeOf(*defaults->damagedCopy()), 0600u);
        }
        EXPECT_EQ(readFile(victim), R"({"outputCount": 7})") << "the link's target is untouched";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
        EXPECT_EQ(FileDefaults(file_).integer("outputCount"), 2);
    }
}

TEST_F(FileDefaultsTest, AFileOpenToOthersIsMadePrivateWhenRead) {
    writeFile(file_, R"({"outputCount": 3})");
    ::chmod(file_.c_str(), 0644);
    FileDefaults defaults(file_);
    EXPECT_EQ(defaults.integer("outputCount"), 3);
    EXPECT_EQ(modeOf(file_), 0600u) << "before anything is written";
}

TEST_F(FileDefaultsTest, SecondDamagedFileDoesNotReplaceTheFirst) {
    writeFile(file_, "first");
    FileDefaults(file_).set("k", 1);
    writeFile(file_, "second");
    FileDefaults again(file_);
    const auto copies = damagedCopies();
    ASSERT_EQ(copies.size(), 2u);
    std::vector<std::string> texts{readFile(copies[0]), readFile(copies[1])};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
}

TEST_F(FileDefaultsTest, ADirectoryInPlaceOfTheFileIsMovedAsideToo) {
    fs::create_directories(file_ / "inner");
    FileDefaults defaults(file_);
    ASSERT_TRUE(defaults.damagedCopy());
    EXPECT_TRUE(fs::is_directory(*defaults.damagedCopy() / "inner"));
    defaults.set("k", true);
    EXPECT_TRUE(defaults.flush());
}

TEST_F(FileDefaultsTest, WhenTheFileCannotBeMovedAsideNothingIsWritten) {
    // A plain file where the folder should be: the path can be neither read nor renamed.
    writeFile(dir_ / "blocker", "keep me");
    FileDefaults defaults(dir_ / "blocker" / "defaults.json");
    EXPECT_FALSE(defaults.isWritable());
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_NE(logged_[0].find("will not be saved"), std::string::npos);
    defaults.set("k", 1);
    EXPECT_EQ(defaults.integer("k"), 1);  // still usable in memory
    EXPECT_FALSE(defaults.flush());
    EXPECT_EQ(readFile(dir_ / "blocker"), "keep me");
}

TEST_F(FileDefaultsTest, ConcurrentWritersNeverProduceATornFile) {
    constexpr int kThreads = 6;
    constexpr int kWrites = 400;
    std::atomic<bool> done{false};
    std::atomic<int> checked{0};
    std::atomic<bool> torn{false};
    std::string failure;
    {
        FileDefaults first(file_);
        FileDefaults second(file_);  // a second store on the same file, in the same process
        first.set("start", true);
        ASSERT_TRUE(first.flush());
        // A reader that keeps parsing the file on disk while it is being replaced.
        std::thread reader([&] {
            while (!done.load()) {
                const std::string text = readFile(file_);
                if (!decodeDefaultsDocument(text)) {
                    failure = text;
                    torn = true;
                    return;
                }
                ++checked;
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                FileDefaults& store = t % 2 ? second : first;
                const std::string key = "writer" + std::to_string(t);
                while (checked.load() == 0) std::this_thread::yield();  // reader is running
                for (int i = 0; i < kWrites; ++i) {
                    store.set(key, DefaultsValue{{"i", i}, {"pad", std::string(4000, 'x')}});
                    store.set(key + "data", Bytes(static_cast<size_t>(i), uint8_t(t)));
                    if (i % 25 == 0) store.flush();
                }
            });
        }
        for (auto& writer : writers) writer.join();
        EXPECT_TRUE(second.flush());
        EXPECT_TRUE(first.flush());
        done = true;
        reader.join();
        // The first store writes last: its whole document is what the file holds.
        first.set("final", true);
        EXPECT_TRUE(first.flush());
        EXPECT_TRUE(second.flush());  // nothing new in the second store: no write
    }
    EXPECT_FALSE(torn.load()) << "torn file: " << failure.substr(0, 200);
    EXPECT_GT(checked.load(), 0);
    FileDefaults reopened(file_);
    EXPECT_TRUE(reopened.boolValue("final"));
    for (int t = 0; t < kThreads; t += 2) {
        const std::string key = "writer" + std::to_string(t);
        ASSERT_TRUE(reopened.dictionary(key)) << key;
        EXPECT_EQ(reopened.dictionary(key)->at("i"), kWrites - 1);
        EXPECT_EQ(reopened.data(key + "data")->size(), size_t(kWrites - 1));
    }
}

TEST(StandardDefaults, PathFollowsXdgConfigHome) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedXdg ? savedXdg : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(standardDefaultsPath(), fs::path("/somewhere/config/ondrel/defaults.json"));
    setenv("XDG_CONFIG_HOME", "relative/config", 1);  // invalid: ignored
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(standardDefaultsPath(), fs::path("/home/someone/.config/ondrel/defaults.json"));

    // Without HOME the password database names the home folder, never "/" or "/tmp".
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(standardDefaultsPath(), fs::path(entry->pw_dir) / ".config/ondrel/defaults.json");
    if (savedHome) setenv("HOME", home.c_str(), 1);
    if (savedXdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);

    MemoryDefaults memory;
    setStandardDefaults(&memory);
    standardDefaults().set("k", 3);
    EXPECT_EQ(memory.integer("k"), 3);
    setStandardDefaults(nullptr);
}

}  // namespace
}  // namespace ondrel
