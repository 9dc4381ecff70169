// The AirPlay value pieces: receiver records, track lines for the command pipe, the tool's
// fields, the receiver policies, the sender name, the text helpers that read the tool's output,
// the pairing's code and refusal rules, and the password store.
#include <gtest/gtest.h>

#include <fstream>

#include "core/airplay/airplay_pairing.h"
#include "core/airplay/airplay_password_store.h"
#include "core/airplay/airplay_sender.h"
#include "core/airplay/airplay_tool.h"
#include "core/airplay/tool_output.h"

namespace ondrel {
namespace {

TEST(AirPlayReceiver, EqualityCoversHostAndTxt) {
    AirPlayReceiver base{"Kitchen", "Kitchen", std::nullopt, 7000, {{"model", "A"}}, true};
    AirPlayReceiver resolved = base;
    resolved.host = "192.0.2.5";
    EXPECT_FALSE(base.resolved());
    EXPECT_TRUE(resolved.resolved());
    EXPECT_NE(base, resolved);
    AirPlayReceiver otherTxt = base;
    otherTxt.txt["model"] = "B";
    EXPECT_NE(base, otherTxt);
    EXPECT_EQ(base, AirPlayReceiver(base));
}

TEST(AirPlayMetadata, PipeLinesKeepEveryValueOnItsLine) {
    struct Row {
        const char* what;
        AirPlayMetadata metadata;
        std::string lines;
    };
    const std::vector<Row> rows = {
        {"plain, no item id, no artwork",
         {"Song", "Band", "Record", "", std::nullopt},
         "TITLE=Song\nARTIST=Band\nALBUM=Record\nARTWORKFILE=\nACTION=SENDMETA\n"},
        {"line breaks become spaces",
         {"Two\nLines", "A\r\nB", "C\rD", " ", std::string("/tmp/art.png")},
         "TITLE=Two Lines\nARTIST=A  B\nALBUM=C D\nITEMID= \nARTWORKFILE=/tmp/art.png\n"
         "ACTION=SENDMETA\n"},
        {"an artwork path with a line break is not sent",
         {"S", "B", "R", "id", std::string("/tmp/x\nACTION=STOP")},
         "TITLE=S\nARTIST=B\nALBUM=R\nITEMID=id\nARTWORKFILE=\nACTION=SENDMETA\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.metadata.pipeLines(), row.lines);
    }
}

TEST(AirPlaySenderFields, FieldsAndReanchoring) {
    const std::string line = "[STATUS] clock_ready mode=ptp  state=ready empty= x";
    EXPECT_EQ(AirPlaySender::field("mode", line), "ptp");
    EXPECT_EQ(AirPlaySender::field("state", line), "ready");
    EXPECT_EQ(AirPlaySender::field("empty", line), "");
    EXPECT_EQ(AirPlaySender::field("missing", line), std::nullopt);
    EXPECT_EQ(AirPlaySender::field("mod", line), std::nullopt);

    struct Row {
        std::string line;
        std::optional<double> shiftMs;
    };
    for (const Row& row : std::vector<Row>{
             {"[STATUS] REANCHOR total_shifted_frames=-441 sample_rate=44100", -10.0},
             {"[STATUS] REANCHOR total_shifted_frames=882 sample_rate=44100", 20.0},
             {"[STATUS] REANCHOR total_shifted_frames=-441", std::nullopt},
             {"[STATUS] REANCHOR total_shifted_frames=-441 sample_rate=0", std::nullopt},
             {"[STATUS] REANCHOR total_shifted_frames=abc sample_rate=44100", std::nullopt},
             {"[STATUS] REANCHOR total_shifted_frames=inf sample_rate=44100", std::nullopt},
             // Finite inputs whose quotient is not, or is beyond any real shift.
             {"[STATUS] REANCHOR total_shifted_frames=1e306 sample_rate=0.001", std::nullopt},
             {"[STATUS] REANCHOR total_shifted_frames=1e306 sample_rate=44100", std::nullopt},
             {"[STATUS] REANCHOR total_shifted_frames=441 sample_rate=1e-300", std::nullopt},
             {"[STATUS] REANCHOR total_shifted_frames=-2646000 sample_rate=44100", -60000.0},
             {"[STATUS] REANCHOR total_shifted_frames=-2646001 sample_rate=44100", std::nullopt}}) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(AirPlaySender::reanchorShiftMs(row.line), row.shiftMs);
    }
}

// What the sender takes from the other status lines: nothing that is not finite or beyond what
// the value can mean.
TEST(AirPlaySenderFields, StatusValuesOutsideTheirRangeAreIgnored) {
    struct Row {
        std::optional<double> (*read)(std::string_view);
        std::string line;
        std::optional<double> value;
    };
    for (const Row& row : std::vector<Row>{
             {statusLeadMs, "[STATUS] latency lead_ms=250", 250.0},
             {statusLeadMs, "[STATUS] latency lead_ms=0", 0.0},
             {statusLeadMs, "[STATUS] latency lead_ms=-1", std::nullopt},
             {statusLeadMs, "[STATUS] latency lead_ms=1e308", std::nullopt},
             {statusLeadMs, "[STATUS] latency lead_ms=nan", std::nullopt},
             {statusLeadMs, "[STATUS] latency lead_ms=60001", std::nullopt},
             {statusStartUnixMs, "[STATUS] started at_unix_ms=1765500000000", 1765500000000.0},
             {statusStartUnixMs, "[STATUS] started at_unix_ms=1", 1.0},
             {statusStartUnixMs, "[STATUS] started at_unix_ms=0", std::nullopt},
             {statusStartUnixMs, "[STATUS] started at_unix_ms=1e300", std::nullopt},
             {statusStartUnixMs, "[STATUS] started at_unix_ms=infinity", std::nullopt},
             {statusStartUnixMs, "[STATUS] started", std::nullopt}}) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(row.read(row.line), row.value);
    }
}

AirPlayReceiver withTxt(std::map<std::string, std::string> txt) {
    return {"R", "R", std::nullopt, 7000, std::move(txt), true};
}

TEST(AirPlayPolicies, PinPolicyReadsPwFlagsAndModel) {
    struct Row {
        std::map<std::string, std::string> txt;
        bool wantsPIN;
    };
    for (const Row& row : std::vector<Row>{
             {{{"pw", "true"}}, true},
             {{{"pw", "1"}}, true},
             {{{"pw", "false"}}, false},
             {{{"flags", "0x244"}}, true},
             {{{"flags", "0x44"}}, false},
             {{{"flags", "0x8"}}, true},
             {{{"flags", "0X244"}}, false},
             {{{"flags", "244"}}, true},
             {{{"flags", "0xzz"}}, false},
             {{{"model", "AppleTV5,3"}}, true},
             {{{"am", "AppleTV11,1"}}, true},
             {{{"model", "AudioAccessory5,1"}}, false},
         }) {
        SCOPED_TRACE(row.txt.begin()->first + "=" + row.txt.begin()->second);
        EXPECT_EQ(AirPlaySender::wantsPIN(withTxt(row.txt)), row.wantsPIN);
    }
}

TEST(AirPlayPolicies, ClockFollowingGroupsAndAppleModels) {
    struct Row {
        const char* what;
        std::map<std::string, std::string> txt;
        bool follows;
    };
    const std::vector<Row> rows = {
        {"HomePod too old",
         {{"model", "AudioAccessory6,1"}, {"osvers", "18.4"}, {"srcvers", "870.14"}, {"igl", "1"}},
         false},
        {"HomePod recent, no group keys",
         {{"model", "AudioAccessory6,1"}, {"osvers", "18.4"}, {"srcvers", "980.1"}, {"igl", "1"}},
         true},
        {"HomePod in a stereo pair",
         {{"model", "AudioAccessory6,1"}, {"srcvers", "980.1"}, {"igl", "1"}, {"tsid", "x"}},
         false},
        {"Mac recent", {{"model", "Mac16,1"}, {"osvers", "27.0"}}, true},
        {"iMac recent by am", {{"am", "iMac21,1"}, {"srcvers", "985"}}, true},
        {"iPhone never", {{"model", "iPhone15,2"}, {"osvers", "27.0"}}, false},
        {"version with a leading dot", {{"model", "Mac16,1"}, {"osvers", ".27.1"}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(AirPlaySender::followsReceiverClock(withTxt(row.txt)), row.follows);
    }
    EXPECT_TRUE(AirPlaySender::isAppleModel(withTxt({{"am", "AppleTV5,3"}})));
    EXPECT_FALSE(AirPlaySender::isAppleModel(withTxt({{"model", "Sonos"}})));
    EXPECT_TRUE(
        AirPlaySender::leadsOwnGroup(withTxt({{"model", "AudioAccessory1,1"}, {"gid", "a+b"}})));
    EXPECT_TRUE(AirPlaySender::leadsOwnGroup(withTxt({{"model", "AppleTV5,3"}, {"gcgl", "1"}})));
    EXPECT_FALSE(AirPlaySender::leadsOwnGroup(withTxt({{"model", "Sonos"}, {"igl", "1"}})));
}

TEST(AirPlayPolicies, ConflictingInterfacesShareANetwork) {
    using Family = InterfaceAddress::Family;
    const auto v4 = [](std::string name, std::string address, std::string mask, bool up = true) {
        return InterfaceAddress{std::move(name), up, false, Family::ipv4, std::move(address),
                                std::move(mask)};
    };
    EXPECT_EQ(AirPlaySender::conflictingInterfaces({v4("wlan0", "192.0.2.5", "255.255.255.0"),
                                                    v4("eth0", "192.0.2.9", "255.255.255.0"),
                                                    v4("utun3", "192.0.2.11", "255.255.255.0"),
                                                    v4("eth1", "198.51.100.2", "255.255.255.0")}),
              (std::vector<std::string>{"eth0", "wlan0"}));
    EXPECT_TRUE(
        AirPlaySender::conflictingInterfaces({v4("wlan0", "192.0.2.5", "255.255.255.0"),
                                              v4("eth0", "192.0.2.9", "255.255.255.0", false)})
            .empty());
    EXPECT_TRUE(AirPlaySender::conflictingInterfaces({v4("wlan0", "192.0.2.5", "255.255.255.0"),
                                                      v4("wlan0", "192.0.2.6", "255.255.255.0")})
                    .empty())
        << "two addresses of one interface are no conflict";
}

TEST(AirPlayTool, FoundByVariableElseNextToTheProgram) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/oat-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path tool = folder / "skerrin";
    std::ofstream(tool) << "#!/bin/sh\n";
    EXPECT_EQ(AirPlayTool::locate(nullptr, folder), std::nullopt) << "not executable yet";
    fs::permissions(tool, fs::perms::owner_all);
    EXPECT_EQ(AirPlayTool::locate(nullptr, folder), tool);
    EXPECT_EQ(AirPlayTool::locate(tool.c_str(), "/nonexistent"), tool);
    EXPECT_EQ(AirPlayTool::locate("/nonexistent/skerrin", folder), tool)
        << "a variable that names no executable falls back";
    EXPECT_EQ(AirPlayTool::locate(folder.c_str(), "/nonexistent"), std::nullopt)
        << "a folder is not a program";
    fs::remove_all(folder);
}

TEST(ToolOutput, LinesSplitAcrossReadsAreJoined) {
    LineSplitter splitter;
    EXPECT_TRUE(splitter.feed("[STATUS] conn").empty());
    EXPECT_EQ(splitter.feed("ected\r\n\n[STATUS] started at_unix_ms=5\nCREDEN"),
              (std::vector<std::string>{"[STATUS] connected", "[STATUS] started at_unix_ms=5"}));
    EXPECT_EQ(splitter.finish(), "CREDEN");
    EXPECT_EQ(splitter.finish(), std::nullopt);

    LineSplitter carriage(true);
    EXPECT_EQ(carriage.feed("progress 1\rprogress 2\r\nlast"),
              (std::vector<std::string>{"progress 1", "progress 2"}));

    LineSplitter bounded(false, 8);
    EXPECT_EQ(bounded.feed("0123456789abc\nok\n"), (std::vector<std::string>{"01234567", "ok"}))
        << "an overlong line is cut and its rest dropped";
}

TEST(ToolOutput, DebugEchoHidesSecrets) {
    EXPECT_EQ(redactSecrets("CREDENTIALS: abc123\nnext CREDENTIALS:x", {}),
              "CREDENTIALS: <redacted>\nnext CREDENTIALS: <redacted>");
    EXPECT_EQ(redactSecrets("note password=hunter2 and hunter2", {"hunter2", ""}),
              "note password=<redacted> and <redacted>");
    EXPECT_EQ(describeArguments({"--auth", "SECRET", "--password", "pw", "--name", "Desk"}),
              "--auth <redacted> --password <redacted> --name Desk");
}

TEST(ToolOutput, Utf8) {
    EXPECT_EQ(decodeUtf8("a\u00e9\u05d0"), std::u32string(U"a\u00e9\u05d0"));
    EXPECT_EQ(decodeUtf8("\xC3"), std::nullopt);
    EXPECT_EQ(decodeUtf8("\xED\xA0\x80"), std::nullopt) << "a surrogate";
    EXPECT_EQ(decodeUtf8Lossy("ok\xFFok"), "ok\uFFFDok");
    EXPECT_EQ(encodeUtf8(U"\u00e9\U0001F600"), "\u00e9\U0001F600");
}

TEST(AirPlayPairingRules, PinDigitsOfAnyScript) {
    struct Row {
        std::string typed;
        std::string digits;
    };
    for (const Row& row : std::vector<Row>{
             {"12 34", "1234"},
             {"\u0661\u0662\u0663\u0664", "1234"},  // Arabic-Indic
             {"\u06f5\u06f6", "56"},                // Extended Arabic-Indic
             {"\u0967\u0968", "12"},                // Devanagari
             {"\uff17\uff18", "78"},                // full-width
             {"\u2167\u00bd\u00b2\u2460", ""},      // Roman numeral, fraction, superscript, circled
             {"abc", ""},
             {"", ""},
         }) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(AirPlayPairing::pinDigits(row.typed), row.digits);
    }
}

TEST(AirPlayPairingRules, RefusalIsTheToken403) {
    struct Row {
        std::string line;
        bool refusal;
    };
    for (const Row& row : std::vector<Row>{
             {"[ERROR] pair-setup failed http=403", true},
             {"HTTP/1.1 403 Forbidden", true},
             {"403", true},
             {"status: 403.", true},
             {"connecting to port 54033", false},
             {"session 14030 started", false},
             {"id=a403b", false},
         }) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(AirPlayPairing::mentions403(row.line), row.refusal);
    }
    EXPECT_EQ(
        AirPlayPairing::notAllowedText("Den"),
        "\u2068Den\u2069 does not allow this computer. On it, open System Settings → General → "
        "AirDrop & Handoff → AirPlay Receiver and set “Allow AirPlay for” to “Anyone on the "
        "same network”.");
}

TEST(AirPlayPasswordStore, RoundTripByReceiver) {
    MemoryKeychain keychain;
    AirPlayPasswordStore store(keychain);
    EXPECT_EQ(store.password("Kitchen"), std::nullopt);
    EXPECT_TRUE(store.set("first", "Kitchen"));
    EXPECT_TRUE(store.set("s\u00e9same \u05e4", "Kitchen"));
    EXPECT_EQ(store.password("Kitchen"), "s\u00e9same \u05e4");
    EXPECT_EQ(keychain.count(), 1u);
    EXPECT_EQ(keychain.get("Ondrel AirPlay password", "Kitchen"), "s\u00e9same \u05e4");

    keychain.set("Another service", "Den", "not ours");
    EXPECT_EQ(store.password("Den"), std::nullopt);
    EXPECT_EQ(store.password("Kitchen "), std::nullopt);

    EXPECT_TRUE(store.set("", "Kitchen"));
    EXPECT_EQ(store.password("Kitchen"), std::nullopt);
    EXPECT_EQ(keychain.count(), 1u) << "only the other service's item is left";

    keychain.set("Ondrel AirPlay password", "Binary", "\xFF\xFE");
    EXPECT_EQ(store.password("Binary"), std::nullopt);
    store.remove("Binary");
    store.remove("Never");
    EXPECT_EQ(keychain.count(), 1u);
}

TEST(AirPlayPasswordStore, AnUnreachableStoreHoldsNothing) {
    MemoryKeychain keychain;
    AirPlayPasswordStore store(keychain);
    ASSERT_TRUE(store.set("pw", "Kitchen"));
    keychain.setAvailable(false);
    EXPECT_EQ(store.password("Kitchen"), std::nullopt);
    EXPECT_FALSE(store.set("new", "Kitchen"));
    store.remove("Kitchen");
    keychain.setAvailable(true);
    EXPECT_EQ(store.password("Kitchen"), "pw") << "nothing changed while it could not be reached";
}

}  // namespace
}  // namespace ondrel
