// The row note's rule order, and the strip's words and numbers over a real model: the status
// word and its tooltip, the key tooltips, the shown delay and the knob's span and limits.

#include "app/views/rows/row_note.h"

#include <gtest/gtest.h>

#include "app/views/rows/strip_texts.h"
#include "strip_world.h"

namespace ondrel::testkit {
namespace {

using AP = AirPlayStatus::Kind;
using CS = CastSenderStatus::Kind;
using Tone = RowNote::Tone;

RowState airplay(AP kind) {
    RowState row;
    row.airplayID = "ap";
    row.airplayStatus = AirPlayStatus{kind, ""};
    return row;
}

RowState cast(CS kind) {
    RowState row;
    row.castID = "cast";
    row.castStatus = CastSenderStatus{kind, ""};
    return row;
}

RowState local() {
    RowState row;
    row.deviceUID = "speakers";
    return row;
}

RowState guest() {
    RowState row;
    row.guestID = "guest";
    return row;
}

template <typename Edit>
RowState with(RowState row, Edit edit) {
    edit(row);
    return row;
}

TEST(RowNote, FirstRuleThatHoldsGivesTheNote) {
    struct Case {
        const char* name;
        RowNote::Facts facts;
        std::optional<RowNote> note;
    };
    const auto disabled = [](RowState& r) { r.disabled = true; };
    const auto held = [](RowState& r) { r.heldAfterRestart = true; };
    const Case cases[] = {
        {"disabled wins over a refusal",
         {with(airplay(AP::forbidden), disabled), true},
         RowNote{"Disabled", Tone::quiet}},
        {"forbidden while paused",
         {airplay(AP::forbidden), false},
         RowNote{"Blocked by that Mac", Tone::fault}},
        {"auth", {airplay(AP::authRequired), true}, RowNote{"Not allowed", Tone::fault}},
        {"password", {airplay(AP::passwordRequired), true}, RowNote{"Needs password", Tone::fault}},
        {"approval", {airplay(AP::needsApproval), true}, RowNote{"Allow on that Mac", Tone::fault}},
        {"approval, retrying",
         {airplay(AP::needsApproval), true, false, false, true},
         RowNote{"Keeps trying…", Tone::waiting}},
        {"cast unreachable",
         {cast(CS::unreachable), false},
         RowNote{"Blocked by firewall", Tone::fault}},
        {"cast replaced", {cast(CS::replaced), true}, RowNote{"In use on the TV", Tone::fault}},
        {"missing local beats paused",
         {local(), false, true},
         RowNote{"Disconnected", Tone::fault}},
        {"missing cast", {cast(CS::streaming), false, true}, RowNote{"Offline", Tone::fault}},
        {"missing guest", {guest(), true, true}, RowNote{"Offline", Tone::fault}},
        {"paused", {local(), false}, RowNote{"Paused", Tone::quiet}},
        {"held", {with(local(), held), true}, RowNote{"Not connected", Tone::quiet}},
        {"won't play beats starting",
         {with(local(), [](RowState& r) { r.failedToOpen = r.starting = true; }), true},
         RowNote{"Won't play", Tone::fault}},
        {"starting",
         {with(local(), [](RowState& r) { r.starting = true; }), true},
         RowNote{"Starting…", Tone::waiting}},
        {"cast buffering",
         {cast(CS::buffering), true, false, true},
         RowNote{"Syncing", Tone::waiting}},
        {"cast connecting",
         {cast(CS::connecting), true, false, true},
         RowNote{"Connecting", Tone::waiting}},
        {"local priming", {local(), true, false, true}, RowNote{"Buffering", Tone::waiting}},
        {"guest priming", {guest(), true, false, true}, RowNote{"Connecting", Tone::waiting}},
        {"grouped",
         {airplay(AP::clockStalled), true, false, false, false, true},
         RowNote{"Grouped", Tone::fault}},
        {"won't sync", {airplay(AP::clockStalled), true}, RowNote{"Won't sync", Tone::fault}},
        {"airplay failed", {airplay(AP::failed), true}, RowNote{"Unavailable", Tone::fault}},
        {"cast failed", {cast(CS::failed), true}, RowNote{"Unavailable", Tone::fault}},
        {"streaming", {airplay(AP::streaming), true}, std::nullopt},
        {"stopped", {airplay(AP::stopped), true}, std::nullopt},
        {"plain local", {local(), true}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowNote::of(c.facts), c.note);
    }
}

TEST(RowNote, ToneColoursFollowThePalette) {
    const RowNote quiet{"Paused", Tone::quiet};
    EXPECT_NEAR(quiet.ink(Theme{Palette::bone()}).alphaF(), 0.76, 0.01);
    EXPECT_NEAR(quiet.ink(Theme{Palette::onyx()}).alphaF(), 0.64, 0.01);
    const RowNote fault{"Offline", Tone::fault};
    EXPECT_EQ(fault.ink(Theme{}).rgb(), Palette::onyx().fault.color().rgb());
    EXPECT_NEAR(fault.background(Theme{}).alphaF(), 0.13, 0.01);
    const RowNote waiting{"x", Tone::waiting};
    EXPECT_NEAR(waiting.background(Theme{}).alphaF(), 0.14, 0.01);
}

class StripWords : public StripWorld {};

TEST_F(StripWords, NoteOfTheModelRow) {
    makeRows({"speakers", "usb", "gone"});
    EXPECT_FALSE(rowNote(*model, -1));
    EXPECT_FALSE(rowNote(*model, 3));
    EXPECT_EQ(rowNote(*model, 0), (RowNote{"Paused", Tone::quiet}));
    EXPECT_EQ(rowNote(*model, 2), (RowNote{"Disconnected", Tone::fault}));
}

TEST_F(StripWords, StatusWordTakesTheFirstRuleThatHolds) {
    makeRows();
    struct Case {
        const char* name;
        std::function<void(RowState&)> edit;
        std::optional<int> reference;
        QString text;
        QColor color;
    };
    const Case cases[] = {
        {"held and enabled",
         [](RowState& r) {
             r.heldAfterRestart = true;
             r.airplayID = "ap";
             r.airplayStatus = AirPlayStatus{AP::passwordRequired, ""};
         },
         0, "NOT CONNECTED", StripColors::quietGrey},
        {"held and disabled", [](RowState& r) { r.heldAfterRestart = r.disabled = true; },
         std::nullopt, "DISABLED", StripColors::quietGrey},
        {"held, disabled reference", [](RowState& r) { r.heldAfterRestart = r.disabled = true; }, 0,
         "REFERENCE", StripColors::referenceTeal},
        {"reference needing a password",
         [](RowState& r) {
             r.airplayID = "ap";
             r.airplayStatus = AirPlayStatus{AP::passwordRequired, ""};
         },
         0, "NEEDS PASSWORD", StripColors::faultRed},
        {"by ear, later", [](RowState& r) { r.delayMs = -12.5; }, std::nullopt, "BY EAR +13",
         StripColors::quietGrey},
        {"by ear, earlier", [](RowState& r) { r.delayMs = 4.4; }, std::nullopt, "BY EAR \u22124",
         StripColors::quietGrey},
        {"rounds to nothing, tapped",
         [](RowState& r) {
             r.delayMs = 0.4;
             r.latencySource = LatencySource::tapped;
         },
         std::nullopt, "SYNCED", StripColors::referenceTeal},
        {"reported", [](RowState& r) { r.latencySource = LatencySource::reported; }, std::nullopt,
         "REPORTED", StripColors::quietGrey},
        {"nothing known", [](RowState&) {}, std::nullopt, "NOT SYNCED", StripColors::quietGrey},
    };
    const RowState original = model->rows()[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit(0, [&](RowState& r) {
            const RowID id = r.id;
            r = original;
            r.id = id;
            c.edit(r);
        });
        const StripStatus status = Strip::status(*model, {0, c.reference, std::nullopt});
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.color, c.color);
    }
}

TEST_F(StripWords, StatusTooltipListsWhatTheModelSays) {
    makeRows();
    // Paused: the quiet note joins the subtitle and the word.
    const QString paused = Strip::statusHelp(*model, {0, std::nullopt, std::nullopt});
    EXPECT_EQ(paused.toStdString(), model->meta(0) + " \u00B7 not synced \u00B7 Paused");
    startSending();
    // A drift figure once the output plays.
    EXPECT_EQ(Strip::statusHelp(*model, {1, std::nullopt, std::nullopt}).toStdString(),
              model->meta(1) + " \u00B7 not synced \u00B7 0 ppm");
    // No note, no lag, no drift figure ("—") and no notice: the subtitle and the word only.
    edit(1, [](RowState& r) { r.connected = false; });
    ASSERT_EQ(model->ppmText(1), "\u2014");
    EXPECT_EQ(Strip::statusHelp(*model, {1, std::nullopt, std::nullopt}).toStdString(),
              model->meta(1) + " \u00B7 not synced");
    // Held after a restart, the word is "not connected"; the fault under it stays in the tip.
    edit(1, [](RowState& r) {
        r.heldAfterRestart = true;
        r.deviceUID.reset();
        r.airplayID = "ap";
        r.airplayStatus = AirPlayStatus{AirPlayStatus::Kind::passwordRequired, ""};
    });
    const std::string held =
        Strip::statusHelp(*model, {1, std::nullopt, std::nullopt}).toStdString();
    EXPECT_EQ(Strip::status(*model, {1, std::nullopt, std::nullopt}).text, "NOT CONNECTED");
    EXPECT_TRUE(held.ends_with(" \u00B7 not connected \u00B7 Needs password")) << held;
}

TEST_F(StripWords, KeyAndChipTooltipsIsolateTheName) {
    makeRows();
    model->rename(0, "Kitchen");
    const QString name = "\u2068Kitchen\u2069";
    EXPECT_EQ(Strip::eqHelp(*model, 0), "Equaliser for " + name + " · off");
    // Bands that are not flat, but the equaliser is off: still "off".
    edit(0, [](RowState& r) {
        r.eq.bands[0].kind = EQKind::peak;
        r.eq.bands[0].gainDb = 6;
    });
    EXPECT_EQ(Strip::eqHelp(*model, 0), "Equaliser for " + name + " · off");
    edit(0, [](RowState& r) { r.eq.enabled = true; });
    EXPECT_EQ(Strip::eqHelp(*model, 0), "Equaliser for " + name + " · Custom");

    EXPECT_EQ(Strip::syncHelp(*model, {0, 0, std::nullopt}),
              "Reference — every delay is measured against this one");
    EXPECT_EQ(Strip::syncHelp(*model, {0, 1, std::nullopt}), "Measure how late " + name + " is");
    startSending();
    EXPECT_EQ(Strip::syncHelp(*model, {0, 1, std::nullopt}),
              "Not synced yet · measure how late " + name + " is");

    EXPECT_EQ(Strip::chipHelp(*model, {0, std::nullopt, 0}),
              "Right-click to unmute the others again");
    EXPECT_EQ(Strip::chipHelp(*model, {0, std::nullopt, 1}),
              "Mute " + name + " · right-click to hear only this");
    model->toggleMuted(0);
    EXPECT_EQ(Strip::chipHelp(*model, {0, std::nullopt, std::nullopt}),
              "Unmute " + name + " · right-click to hear only this");
}

TEST(StripNumbers, ShownDelaySpanAndLimit) {
    struct Case {
        double stream, measured, manual;
        long long shown;
        double span, lower, upper;
    };
    for (const Case& c : {
             Case{120, 30, 0, 150, 500, -4850, 5150},
             Case{300, 0, 0, 300, 750, -4700, 5300},
             Case{0, 0, 40, -40, 500, -5000, 5000},
             Case{250, 0, 0, 250, 500, -4750, 5250},
             Case{-100, 0, 0, -100, 500, -5100, 4900},
         }) {
        SCOPED_TRACE(c.stream);
        RowState row;
        row.streamLatencyMs = c.stream;
        row.measuredLatencyMs = c.measured;
        row.delayMs = c.manual;
        EXPECT_EQ(Strip::shownDelayRounded(row), c.shown);
        EXPECT_EQ(Strip::knobSpan(row), c.span);
        EXPECT_EQ(Strip::knobLimit(row), std::make_pair(c.lower, c.upper));
    }
    EXPECT_EQ(Strip::delayNumber(-40), "\u221240");
    EXPECT_EQ(Strip::delayNumber(0), "0");
}

}  // namespace
}  // namespace ondrel::testkit
