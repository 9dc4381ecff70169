#include "core/guestroster/guest_pages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using std::nullopt;

TEST(GuestPages, HostAndOriginChecks) {
    const std::string lanHost = "192.168.1.20:7766";
    const struct {
        std::optional<std::string> host;
        std::optional<std::string> origin;
        bool allowed;
    } cases[] = {
        {lanHost, nullopt, true},
        {"192.168.1.20", nullopt, true},
        {"10.0.0.1:65535", nullopt, true},
        {"010.000.000.001:7766", nullopt, true},  // leading zeros are read as decimal
        {"10.0.0.1:65536", nullopt, false},
        {"10.0.0.1:007766", nullopt, false},
        {"10.0.0.1:", nullopt, false},
        {"10.0.0.1:77a6", nullopt, false},
        {"10.0.0.1:7766:1", nullopt, false},
        {"127.0.0.1:7766", nullopt, false},
        {"127.1.2.3", nullopt, false},
        {"256.1.1.1", nullopt, false},
        {"1.2.3", nullopt, false},
        {"1.2.3.4.5", nullopt, false},
        {"1..2.3", nullopt, false},
        {"1.2.3.1000", nullopt, false},
        {"a.b.c.d", nullopt, false},
        {"[::1]:7766", nullopt, false},
        {"mac.local:7766", nullopt, false},
        {"localhost", nullopt, false},
        {"", nullopt, false},
        {nullopt, nullopt, false},
        {lanHost, "http://" + lanHost, true},
        {lanHost, "http://192.168.1.20", false},
        {lanHost, "https://" + lanHost, false},
        {lanHost, "http://" + lanHost + "/", false},
        {lanHost, "", false},
        {lanHost, "null", false},
    };
    for (const auto& c : cases) {
        const auto host = c.host ? std::optional<std::string_view>(*c.host) : nullopt;
        const auto origin = c.origin ? std::optional<std::string_view>(*c.origin) : nullopt;
        EXPECT_EQ(GuestPages::isAllowed(host, origin, false), c.allowed)
            << (c.host ? *c.host : "(no host)") << " / " << (c.origin ? *c.origin : "(none)");
    }
    EXPECT_TRUE(GuestPages::isAllowed("127.0.0.1:7766", "http://127.0.0.1:7766", true));
}

TEST(GuestPages, PathsToPageFiles) {
    const struct {
        std::string path;
        std::optional<std::string> file;
    } cases[] = {
        {"/", "index.html"},
        {"/join", "index.html"},
        {"/app.js", "app.js"},
        {"/player-1_2.min.js", "player-1_2.min.js"},
        {"/join/", nullopt},
        {"", nullopt},
        {"app.js", nullopt},
        {"//app.js", nullopt},
        {"/fonts/a.woff2", nullopt},
        {"/.env", nullopt},
        {"/a..b.js", nullopt},
        {"/..", nullopt},
        {"/%2e%2e", nullopt},
        {"/a%20b.js", nullopt},
        {"/a b.js", nullopt},
        {"/caf\xC3\xA9.js", nullopt},
        {"/guest/abcdefgh/status", nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(GuestPages::file(c.path), c.file) << c.path;
}

TEST(GuestPages, ContentTypes) {
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"app.min.js", "text/javascript; charset=utf-8"},
        {"style.css", "text/css; charset=utf-8"},
        {"face.ttf", "font/ttf"},
        {"face.woff2", "font/woff2"},
        {"licenses.txt", "text/plain; charset=utf-8"},
        {"icon.png", "image/png"},
        {"index.HTML", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"photo.jpg", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(GuestPages::contentType(c.name), c.type) << c.name;
}

TEST(GuestPages, PartyDocument) {
    using M = GuestRoster::Member;
    const struct {
        std::vector<M> members;
        std::string json;
    } cases[] = {
        {{}, R"({"count":0,"guests":[]})"},
        {{{"Anna", false}, {"Ben", true}},
         R"({"count":2,"guests":[{"name":"Anna","you":false},{"name":"Ben","you":true}]})"},
        {{{"AC/DC \"live\"", false}},
         R"({"count":1,"guests":[{"name":"AC/DC \"live\"","you":false}]})"},
        {{{"\xD7\xA0\xD7\x95\xD7\xA2\xD7\x94", true}},
         "{\"count\":1,\"guests\":[{\"name\":\"\xD7\xA0\xD7\x95\xD7\xA2\xD7\x94\",\"you\":true}]}"},
        // Even a name that slipped past cleaning cannot break the document.
        {{{"x\xFF\x01", false}},
         "{\"count\":1,\"guests\":[{\"name\":\"x\xEF\xBF\xBD\\u0001\",\"you\":false}]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(GuestPages::partyJSON(c.members), c.json);
}

TEST(GuestPages, StatusDocument) {
    using S = GuestRoster::Status;
    EXPECT_EQ(GuestPages::statusJSON(S::open), R"({"state":"open"})");
    EXPECT_EQ(GuestPages::statusJSON(S::open).size(), 16u);
    EXPECT_EQ(GuestPages::statusJSON(S::member), R"({"state":"member"})");
    EXPECT_EQ(GuestPages::statusJSON(S::removed), R"({"state":"removed"})");
    EXPECT_EQ(GuestPages::statusJSON(S::full), R"({"state":"full"})");
}

// A page folder with one file of each kind the server must or must not send.
struct PageFolder : ::testing::Test {
    fs::path root;
    void SetUp() override {
        char pattern[] = "/tmp/guestpages.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        std::ofstream(root / "index.html") << "<!doctype html>";
        std::ofstream(root / "big.js") << std::string(100, 'x');
        std::ofstream(root.parent_path() / (root.filename().string() + "-secret")) << "secret";
        fs::create_symlink(root.parent_path() / (root.filename().string() + "-secret"),
                           root / "link.txt");
        fs::create_directory(root / "folder.js");
        ASSERT_EQ(::mkfifo((root / "pipe.js").c_str(), 0600), 0);
    }
    void TearDown() override {
        fs::remove(root.parent_path() / (root.filename().string() + "-secret"));
        fs::remove_all(root);
    }
};

TEST_F(PageFolder, ServesOnlyRegularFilesWithinTheCap) {
    EXPECT_EQ(GuestPages::readFile(root, "index.html"), "<!doctype html>");
    EXPECT_EQ(GuestPages::readFile(root, "big.js", 100), std::string(100, 'x'));
    EXPECT_EQ(GuestPages::readFile(root, "big.js", 99), nullopt);
    EXPECT_EQ(GuestPages::readFile(root, "link.txt"), nullopt);
    EXPECT_EQ(GuestPages::readFile(root, "folder.js"), nullopt);
    EXPECT_EQ(GuestPages::readFile(root, "pipe.js"), nullopt);  // and does not block
    EXPECT_EQ(GuestPages::readFile(root, "missing.js"), nullopt);
}

}  // namespace
}  // namespace ondrel
