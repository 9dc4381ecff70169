#include "app/palette/palette_search.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

PaletteItem item(QString id, QString title, QString subtitle = {}, QStringList keywords = {},
                 std::vector<PaletteItem> children = {}) {
    PaletteItem i;
    i.id = std::move(id);
    i.title = std::move(title);
    i.subtitle = std::move(subtitle);
    i.keywords = std::move(keywords);
    i.children = std::move(children);
    return i;
}

PaletteItem child(QString id, QString title, QString parent) {
    PaletteItem i = item(std::move(id), std::move(title));
    i.parent = std::move(parent);
    return i;
}

std::optional<int> scoreOf(const PaletteItem& i, const QString& query) {
    return PaletteSearch::score(i, PaletteSearch::tokens(query));
}

TEST(PaletteSearch, TokensAreFoldedWords) {
    EXPECT_TRUE(PaletteSearch::tokens("   \t ").isEmpty());
    EXPECT_EQ(PaletteSearch::tokens("main   out"), (QStringList{"main", "out"}));
    EXPECT_EQ(PaletteSearch::tokens(" Écran\u00A0HDMI "), (QStringList{"ecran", "hdmi"}));
    EXPECT_EQ(PaletteSearch::tokens("Wi-Fi"), (QStringList{"wi-fi"}));
    EXPECT_EQ(PaletteSearch::folded("ÅNGSTRÖM Ça"), "angstrom ca");
    EXPECT_EQ(PaletteSearch::folded("קולות"), "קולות");
}

TEST(PaletteSearch, ScoresTypedWords) {
    const struct {
        const char* query;
        PaletteItem item;
        std::optional<int> want;
    } rows[] = {
        {"OUTPUTS", item("a", "Outputs"), 1000},
        {"out", item("a", "Outputs"), 800},
        {"main out", item("a", "Outputs of main"), 600},
        {"main out", child("m", "Outputs", "Main"), 450},
        {"puts", item("a", "Outputs"), 400},
        {"main puts", child("m", "Outputs", "Main"), 350},
        {"hdmi", item("a", "Desk", "HDMI display"), 100},
        {"loud", item("a", "Desk", "", {"speaker", "loudness"}), 100},
        {"desk loud", item("a", "Desk", "", {"loudness"}), 100},
        {"desk kitchen", item("a", "Desk", "", {"loudness"}), std::nullopt},
        {"ecran", item("a", "Écran"), 1000},
        {"ÉCRAN", item("a", "ecran"), 1000},
        {"écr", item("a", "Écran du salon"), 800},
        {"salon", item("a", "Écran du salon"), 600},
        {"wi-fi", item("a", "Wi-Fi speaker"), 800},
        {"fi", item("a", "Wi-Fi speaker"), 600},
        {"-fi", item("a", "The Wi-Fi speaker"), 400},
        {"outputs", child("m", "Outputs", "Main"), 950},
    };
    for (auto& r : rows)
        EXPECT_EQ(scoreOf(r.item, r.query), r.want)
            << r.query << " → " << r.item.title.toStdString();
}

TEST(PaletteSearch, RanksEntriesAndTheirChildren) {
    std::vector<PaletteItem> items{
        item("output:desk", "Desk speakers", "Built-in", {},
             {item("mute", "Mute"), item("measure", "Measure delay")}),
        item("output:tv", "Living room TV", "AirPlay", {}, {item("mute", "Mute")}),
        item("command:mute-all", "Mute all outputs"),
        item("setting:appearance", "Appearance", "", {"dark", "light", "mute colours"}),
    };
    items[0].section = PaletteItem::Section::outputs;
    items[1].section = PaletteItem::Section::outputs;

    // Whole-title children (950, tied, in catalogue order) rank above a title beginning.
    const auto found = PaletteSearch::results(items, "mute");
    const std::vector<std::pair<QString, int>> want{
        {"output:desk/mute", 950},
        {"output:tv/mute", 950},
        {"command:mute-all", 800},
        {"setting:appearance", 100},
    };
    ASSERT_EQ(found.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(found[i].id, want[i].first) << i;
        EXPECT_EQ(PaletteSearch::score(found[i], {"mute"}), want[i].second) << i;
    }

    const PaletteItem& flattened = found[0];
    EXPECT_EQ(flattened.parent, "Desk speakers");
    EXPECT_EQ(flattened.section, PaletteItem::Section::outputs);
    EXPECT_EQ(flattened.title, "Mute");
    EXPECT_FALSE(found[2].parent);

    EXPECT_TRUE(PaletteSearch::results(items, "   ").empty());
    EXPECT_TRUE(PaletteSearch::results(items, "nothing like it").empty());

    // Parent words reach the children: the parent itself first, then its child.
    const auto desk = PaletteSearch::results(items, "desk measure");
    ASSERT_EQ(desk.size(), 1u);
    EXPECT_EQ(desk[0].id, "output:desk/measure");
    const auto living = PaletteSearch::results(items, "living");
    ASSERT_EQ(living.size(), 2u);
    EXPECT_EQ(living[0].id, "output:tv");
    EXPECT_EQ(living[1].id, "output:tv/mute");
}

TEST(PaletteSearch, ChildrenKeepTheirOwnActionAndOnlyOneLevelIsFlattened) {
    int ran = 0;
    PaletteItem grand = item("deep", "Deep action");
    PaletteItem mid = item("mid", "Middle", {}, {}, {grand});
    mid.run = [&] { ran = 2; };
    PaletteItem top = item("top", "Top", {}, {}, {mid});
    top.run = [&] { ran = 1; };
    const auto found = PaletteSearch::results({top}, "middle");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "top/mid");
    ASSERT_EQ(found[0].children.size(), 1u);
    found[0].run();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(PaletteSearch::results({top}, "deep").empty());
    PaletteItem plain;
    plain.run();  // does nothing by default
}

TEST(PaletteItem, Sections) {
    const auto all = PaletteItem::allSections();
    ASSERT_EQ(all.size(), 7u);
    for (int raw = 0; raw < 7; ++raw) EXPECT_EQ(PaletteItem::sectionFromRaw(raw), all[raw]);
    EXPECT_FALSE(PaletteItem::sectionFromRaw(7));
    EXPECT_FALSE(PaletteItem::sectionFromRaw(-1));
    EXPECT_EQ(PaletteItem::sectionTitle(PaletteItem::Section::notices), "Needs attention");
    EXPECT_EQ(PaletteItem::sectionKind(PaletteItem::Section::notices), "Notice");
    EXPECT_EQ(PaletteItem::sectionTitle(PaletteItem::Section::connect), "Connect");
    EXPECT_EQ(PaletteItem::sectionKind(PaletteItem::Section::connect), "Connect");
    EXPECT_EQ(PaletteItem::sectionKind(PaletteItem::Section::settings), "Setting");
}

}  // namespace
}  // namespace ondrel
