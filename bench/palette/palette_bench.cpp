// The palette's cost per keystroke: ranking every entry and child of a large catalogue (20
// outputs with 14 actions each, 200 apps with 12 actions each, the commands and settings)
// against the query as it grows, and building the listing the sheet shows from it. Each
// keystroke must stay under 5 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <vector>

#include "app/palette/palette_item.h"
#include "app/palette/palette_search.h"
#include "app/views/palette/palette_listing.h"

namespace {

using namespace ondrel;
using Section = PaletteItem::Section;

PaletteItem entry(QString id, QString title, Section section, QString subtitle = {},
                  QStringList keywords = {}) {
    PaletteItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.subtitle = std::move(subtitle);
    item.keywords = std::move(keywords);
    item.section = section;
    item.icon = PaletteItem::Symbol{"gearshape"};
    return item;
}

std::vector<PaletteItem> catalogue() {
    static const char* const rooms[] = {"Kitchen", "Living Room", "Bedroom", "Office", "Garden",
                                        "Studio",  "Hallway",     "Garage",  "Café",   "Bathroom"};
    static const char* const outputActions[] = {"Mute",
                                                "Hear only this",
                                                "Equaliser…",
                                                "Turn the equaliser off",
                                                "Reset delay to 151 ms",
                                                "Measure how late this is…",
                                                "Forget measured delay",
                                                "Pair…",
                                                "Enter password…",
                                                "Reconnect",
                                                "Rename…",
                                                "Reset name",
                                                "Disable",
                                                "Remove output"};
    static const char* const appNames[] = {"Firefox",  "Spotify",     "Rhythmbox", "VLC",
                                           "Signal",   "Élan Player", "Telegram",  "Zoom",
                                           "Audacity", "Steam"};
    std::vector<PaletteItem> items;
    for (int i = 0; i < 20; ++i) {
        PaletteItem output = entry(
            QStringLiteral("output:%1").arg(i), QStringLiteral("%1 %2").arg(rooms[i % 10]).arg(i),
            Section::outputs, QStringLiteral("AirPlay · 44.1 kHz"), {"output"});
        for (const char* action : outputActions)
            output.children.push_back(entry(action, action, Section::outputs, {}, {"delay"}));
        items.push_back(std::move(output));
    }
    for (int i = 0; i < 200; ++i) {
        PaletteItem app = entry(QStringLiteral("app:org.example.App%1").arg(i),
                                QStringLiteral("%1 %2").arg(appNames[i % 10]).arg(i), Section::apps,
                                QStringLiteral("Playing · 85%"), {"app"});
        for (int c = 0; c < 12; ++c)
            app.children.push_back(entry(QStringLiteral("group:%1").arg(c),
                                         QStringLiteral("In group Group %1").arg(c), Section::apps,
                                         {}, {"group"}));
        items.push_back(std::move(app));
    }
    for (int i = 0; i < 13; ++i)
        items.push_back(entry(QStringLiteral("command:%1").arg(i),
                              QStringLiteral("Command number %1").arg(i), Section::commands));
    for (int i = 0; i < 16; ++i)
        items.push_back(entry(QStringLiteral("setting:%1").arg(i),
                              QStringLiteral("Visualiser: Style %1").arg(i), Section::settings));
    return items;
}

// One iteration is one keystroke: the query grows a letter at a time through the word, then
// starts again, so the time shown is the time per keystroke.
void RankEachKeystroke(benchmark::State& state, const char* typed) {
    const std::vector<PaletteItem> items = catalogue();
    const QString word = QString::fromUtf8(typed);
    std::vector<QString> prefixes;
    for (int n = 1; n <= word.size(); ++n) prefixes.push_back(word.left(n));
    size_t next = 0, found = 0;
    for (auto _ : state) {
        const std::vector<PaletteItem> ranked = PaletteSearch::results(items, prefixes[next]);
        found = ranked.size();
        benchmark::DoNotOptimize(ranked.data());
        next = (next + 1) % prefixes.size();
    }
    state.counters["results_at_end"] = double(found);
}
BENCHMARK_CAPTURE(RankEachKeystroke, one_word, "kitchen")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RankEachKeystroke, two_words, "kitchen mute")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RankEachKeystroke, accented, "elan")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RankEachKeystroke, nothing_matches, "zzqx")->Unit(benchmark::kMillisecond);

// What the sheet does per keystroke: the listing (ranking included) from the whole catalogue.
void ListingForOneKeystroke(benchmark::State& state) {
    const std::vector<PaletteItem> items = catalogue();
    for (auto _ : state) {
        const PaletteListing listing = PaletteListing::make(items, {}, QStringLiteral("e"));
        benchmark::DoNotOptimize(listing.rows.data());
    }
}
BENCHMARK(ListingForOneKeystroke)->Unit(benchmark::kMillisecond);

// The empty query: every section under its heading.
void ListingOfSections(benchmark::State& state) {
    const std::vector<PaletteItem> items = catalogue();
    for (auto _ : state) {
        const PaletteListing listing = PaletteListing::make(items, {}, {});
        benchmark::DoNotOptimize(listing.rows.data());
    }
}
BENCHMARK(ListingOfSections)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Catalogue: 20 outputs × 14 actions, 200 apps × 12 children; budget 5 ms a key\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
