#include "platform/defaults/file_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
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

TEST_F(FileDefaultsTest, DamagedFileIsKeptAsideAndReported) {
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < 1000; ++i) deep += "}";
    const std::pair<const char*, std::string> cases[] = {
        {"truncated", "{\"outputCount\": 3, \"room\": {\"se"},
        {"empty", ""},
        {"not an object", "[1, 2, 3]"},
        {"bad data tag", "{\"output0\": {\"$data\": \"@@@\"}}"},
        {"unknown tag", "{\"output0\": {\"$date\": 1}}"},
        {"binary junk", std::string("\x00\xff\xfe{", 4)},
        {"nested too deeply", "{\"k\":" + deep + "}"},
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
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(standardDefaultsPath(), fs::path("/home/someone/.config/ondrel/defaults.json"));
    if (savedXdg) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }

    MemoryDefaults memory;
    setStandardDefaults(&memory);
    standardDefaults().set("k", 3);
    EXPECT_EQ(memory.integer("k"), 3);
    setStandardDefaults(nullptr);
}

}  // namespace
}  // namespace ondrel
