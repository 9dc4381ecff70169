// The command palette's sheet: what it lists, the keyboard table, the pointer that does not
// steal a keyed selection, closing before an action runs, the list's heights, the field and
// footer, every icon name the palette uses, and screenshots over a real model.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "../../model/model_fixture.h"
#include "app/palette/palette_catalog.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/palette/command_palette_sheet.h"

namespace ondrel::testkit {
namespace {

using Section = PaletteItem::Section;

PaletteItem item(QString id, QString title, Section section = Section::commands,
                 std::vector<PaletteItem> children = {}) {
    PaletteItem i;
    i.id = std::move(id);
    i.title = std::move(title);
    i.section = section;
    i.icon = PaletteItem::Symbol{"gearshape"};
    i.children = std::move(children);
    return i;
}

QImage shoot(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/palette");
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
    return image;
}

class Sheet : public ::testing::Test {
  protected:
    Sheet() {
        items = {
            item("output:A", "Kitchen", Section::outputs,
                 {item("mute", "Mute"), item("solo", "Hear only this"), item("eq", "Equaliser…")}),
            item("command:one", "Show Outputs"),
            item("command:two", "Show Apps"),
            item("command:three", "Open Room"),
            item("setting:four", "Show in menu bar", Section::settings),
        };
        for (PaletteItem& i : items) {
            const QString id = i.id;
            i.run = [this, id] { log << "run " + id; };
        }
        make();
    }
    void make(double room = 500) {
        sheet = std::make_unique<CommandPaletteSheet>(
            Theme{}, [this] { return items; }, room, [this] { log << "close"; });
        sheet->setPointerSource([this] { return pointer; });
    }
    bool press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        return sheet->handleKey(event);
    }
    QStringList rowIDs() const {
        QStringList out;
        for (const PaletteItem& i : sheet->listing().rows) out << i.id;
        return out;
    }

    std::vector<PaletteItem> items;
    std::unique_ptr<CommandPaletteSheet> sheet;
    QStringList log;
    QPoint pointer{10, 10};
};

TEST_F(Sheet, TopLevelListsSectionsUnderHeadingsAndQueriesRank) {
    EXPECT_EQ(rowIDs(), (QStringList{"output:A", "command:one", "command:two", "command:three",
                                     "setting:four"}));
    EXPECT_EQ(sheet->listing().headings,
              (std::map<int, QString>{{0, "Outputs"}, {1, "Commands"}, {4, "Settings"}}))
        << "sections without items have no heading";
    EXPECT_FALSE(sheet->listing().ranked);
    EXPECT_EQ(sheet->selectedIndex(), 0);

    QTest::keyClicks(sheet->field(), "show");
    EXPECT_TRUE(sheet->listing().ranked);
    EXPECT_TRUE(sheet->listing().headings.empty());
    EXPECT_EQ(rowIDs(), (QStringList{"command:one", "command:two", "setting:four"}));
    EXPECT_EQ(sheet->selectedID(), QString("command:one")) << "each change selects the first row";

    QTest::keyClicks(sheet->field(), " xyz");
    EXPECT_TRUE(sheet->listing().rows.empty());
    EXPECT_TRUE(sheet->emptyText()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->emptyText()->text(), "Nothing matches “\u2068show xyz\u2069”.");
    EXPECT_FALSE(sheet->list()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->card().height(), 52 + 1 + 72 + 1 + 30);

    sheet->field()->clear();
    EXPECT_FALSE(sheet->listing().ranked);
    EXPECT_EQ(rowIDs().size(), 5);
}

TEST_F(Sheet, KeyTable) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        int key;
        Qt::KeyboardModifiers mods;
        bool consumed;
        std::optional<QString> selected;  // the selection afterwards, when it matters
        QStringList path;
        QStringList log;
    };
    auto selectRow = [this](int row) {
        return [this, row] {
            sheet->move(-100);
            sheet->move(row);
        };
    };
    auto openOutput = [this] { sheet->choose(items[0]); };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Case cases[] = {
        {"Ctrl+K closes", [] {}, Qt::Key_K, Qt::ControlModifier, true, {}, {}, {"close"}},
        {"Ctrl+Shift+K passes",
         [] {},
         Qt::Key_K,
         Qt::ControlModifier | Qt::ShiftModifier,
         false,
         {},
         {},
         {}},
        {"Ctrl+C passes", [] {}, Qt::Key_C, Qt::ControlModifier, false, {}, {}, {}},
        {"Ctrl+N moves down", [] {}, Qt::Key_N, Qt::ControlModifier, true, "command:one", {}, {}},
        {"Ctrl+P moves up",
         selectRow(2),
         Qt::Key_P,
         Qt::ControlModifier,
         true,
         "command:one",
         {},
         {}},
        {"N alone is typed", [] {}, Qt::Key_N, none, false, "output:A", {}, {}},
        {"P alone is typed", [] {}, Qt::Key_P, none, false, "output:A", {}, {}},
        {"Up on the first row stays", [] {}, Qt::Key_Up, none, true, "output:A", {}, {}},
        {"Down on the last row stays",
         selectRow(4),
         Qt::Key_Down,
         none,
         true,
         "setting:four",
         {},
         {}},
        {"Alt+Down still moves", [] {}, Qt::Key_Down, Qt::AltModifier, true, "command:one", {}, {}},
        {"Page Down from the third row: the last",
         selectRow(2),
         Qt::Key_PageDown,
         none,
         true,
         "setting:four",
         {},
         {}},
        {"Page Up from the third row: the first",
         selectRow(2),
         Qt::Key_PageUp,
         none,
         true,
         "output:A",
         {},
         {}},
        {"Return on an output opens it",
         [] {},
         Qt::Key_Return,
         none,
         true,
         "mute",
         {"output:A"},
         {}},
        {"Enter runs a command after closing",
         selectRow(1),
         Qt::Key_Enter,
         none,
         true,
         {},
         {},
         {"close", "run command:one"}},
        {"Tab keeps the focus", [] {}, Qt::Key_Tab, none, true, {}, {}, {}},
        {"Escape inside goes back", openOutput, Qt::Key_Escape, none, true, "output:A", {}, {}},
        {"Escape at the top closes", [] {}, Qt::Key_Escape, none, true, {}, {}, {"close"}},
        {"Backspace in an empty field inside goes back",
         openOutput,
         Qt::Key_Backspace,
         none,
         true,
         "output:A",
         {},
         {}},
        {"Backspace with text deletes a character",
         [&] {
             openOutput();
             sheet->field()->setText("mu");
         },
         Qt::Key_Backspace,
         none,
         false,
         {},
         {"output:A"},
         {}},
        {"Backspace at the top is the field's", [] {}, Qt::Key_Backspace, none, false, {}, {}, {}},
        {"Return with no rows does nothing",
         [&] { sheet->field()->setText("xyz"); },
         Qt::Key_Return,
         none,
         true,
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        log.clear();
        c.setup();
        EXPECT_EQ(press(c.key, c.mods), c.consumed);
        if (c.selected) {
            EXPECT_EQ(sheet->listing().rows.at(*sheet->selectedIndex()).id, *c.selected);
        }
        EXPECT_EQ(sheet->path(), c.path);
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(Sheet, KeysReachThePaletteOnlyFromItsOwnWindow) {
    QWidget host;
    host.resize(700, 600);
    sheet->setParent(&host);
    host.show();
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::keyClick(sheet->field(), Qt::Key_Down);
    EXPECT_EQ(sheet->selectedID(), QString("command:one"));
    QTest::keyClick(sheet->field(), Qt::Key_P);
    EXPECT_EQ(sheet->field()->text(), "p") << "typing reaches the field";
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_TRUE(log.isEmpty()) << "another window's Escape passes";
    QTest::keyClick(sheet->field(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(log, QStringList{"close"});
    sheet->setParent(nullptr);
}

TEST_F(Sheet, APointerThatHasNotMovedDoesNotTakeAKeyedSelection) {
    sheet->move(2);
    ASSERT_TRUE(sheet->keyed());
    sheet->hoverRow(0);
    EXPECT_EQ(sheet->selectedID(), QString("command:two")) << "the row merely lies under it";
    pointer += QPoint(0, 1);
    sheet->hoverRow(0);
    EXPECT_EQ(sheet->selectedID(), QString("output:A"));
    EXPECT_FALSE(sheet->keyed());
}

TEST_F(Sheet, ThePaletteClosesBeforeTheActionRuns) {
    sheet->choose(items[1]);
    EXPECT_EQ(log, (QStringList{"close", "run command:one"}));
    log.clear();
    sheet->choose(items[0]);
    EXPECT_TRUE(log.isEmpty()) << "an item with children opens";
    EXPECT_EQ(sheet->path(), QStringList{"output:A"});
}

TEST_F(Sheet, ListHeights) {
    PaletteListing three;
    three.rows = {items[1], items[2], items[3]};
    EXPECT_EQ(CommandPaletteSheet::contentHeight(three), 126) << "3 × 38 + 12";
    EXPECT_EQ(CommandPaletteSheet::listFrameHeight(126, 500), 126);
    EXPECT_EQ(CommandPaletteSheet::listFrameHeight(1000, 300), 216);
    EXPECT_EQ(CommandPaletteSheet::listFrameHeight(1000, 150), 108);

    sheet->choose(items[0]);  // three actions, no headings
    EXPECT_EQ(sheet->list()->height(), 126);
    make(150);
    EXPECT_EQ(sheet->list()->height(), 108) << "a small room still leaves 108";
    EXPECT_EQ(sheet->card().width(), 600);
}

TEST_F(Sheet, FieldChipClearButtonAndFooter) {
    EXPECT_FALSE(sheet->backChip()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->clearButton()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->field()->placeholderText(), "Search outputs, apps, settings and actions");
    EXPECT_EQ(sheet->footerHints(),
              (QStringList{"↑↓ move", "↩ open", "esc close", "Ctrl+K toggle"}))
        << "the first row opens";
    sheet->move(1);
    EXPECT_EQ(sheet->footerHints()[1], "↩ run");

    sheet->choose(items[0]);
    EXPECT_TRUE(sheet->backChip()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->backChip()->text(), "Kitchen");
    EXPECT_EQ(sheet->field()->placeholderText(), "Search \u2068Kitchen\u2069");
    EXPECT_EQ(sheet->footerHints()[2], "esc back");
    QTest::keyClicks(sheet->field(), "h");
    EXPECT_TRUE(sheet->clearButton()->isVisibleTo(sheet.get()));
    EXPECT_EQ(rowIDs(), QStringList{"solo"}) << "children are filtered, not flattened";
    EXPECT_FALSE(sheet->listing().ranked);
    sheet->clearButton()->click();
    EXPECT_TRUE(sheet->query().isEmpty());
    EXPECT_FALSE(sheet->clearButton()->isVisibleTo(sheet.get()));
    sheet->backChip()->click();
    EXPECT_TRUE(sheet->path().isEmpty());

    // A path the items no longer lead along lists the top level.
    sheet->choose(item("gone", "Gone", Section::commands, {item("x", "x")}));
    EXPECT_EQ(sheet->path(), QStringList{"gone"});
    EXPECT_EQ(rowIDs().size(), 5);
    EXPECT_FALSE(sheet->backChip()->isVisibleTo(sheet.get()));
}

TEST_F(Sheet, TheOpenSheetFollowsTheItemsKeepingTheSelection) {
    sheet->move(3);
    ASSERT_EQ(sheet->selectedID(), QString("command:three"));
    items.erase(items.begin() + 1);
    sheet->refresh();
    EXPECT_EQ(rowIDs().size(), 4);
    EXPECT_EQ(sheet->listing().rows.at(*sheet->selectedIndex()).id, "command:three");
}

// Once the wheel has moved the list, a change of the items no longer scrolls it back to the
// row chosen by key.
TEST_F(Sheet, AChangeOfTheItemsLeavesWhereTheWheelScrolled) {
    for (int i = 0; i < 40; ++i)
        items.push_back(
            item(QStringLiteral("command:more%1").arg(i), QStringLiteral("More %1").arg(i)));
    make(300);
    sheet->show();
    QApplication::processEvents();
    sheet->move(30);  // by key: the list follows the selection down
    QScrollBar* bar = sheet->list()->verticalScrollBar();
    ASSERT_GT(bar->value(), 0);
    const int keyed = bar->value();
    QWheelEvent wheel(QPointF(20, 20), sheet->list()->viewport()->mapToGlobal(QPointF(20, 20)),
                      QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(sheet->list()->viewport(), &wheel);
    const int wheeled = bar->value();
    ASSERT_LT(wheeled, keyed) << "the wheel moved the list up";
    items.push_back(item("command:late", "Late arrival"));
    sheet->refresh();
    EXPECT_EQ(bar->value(), wheeled);
}

// Over a real model: every symbol the catalogue and the sheet name resolves to a drawing.
class SheetOverModel : public ModelWorld {};

TEST_F(SheetOverModel, EveryIconNameResolves) {
    QStringList names{"magnifyingglass", "chevron.right", "xmark.circle.fill",
                      "checkmark",       "airplayaudio",  "app"};
    // Names that only appear in states a plain model does not reach.
    names << "headphones"
          << "key"
          << "link"
          << "arrow.clockwise"
          << "pencil"
          << "arrow.uturn.backward"
          << "poweroff"
          << "power"
          << "trash"
          << "waveform.badge.mic"
          << "xmark.circle"
          << "tv"
          << "person.wave.2"
          << "hifispeaker"
          << "arrow.down.circle"
          << "pause.fill"
          << "lock.open"
          << "tag"
          << "person.2"
          << "speaker.wave.2"
          << "checkmark.circle"
          << "exclamationmark.triangle";
    storeRows({local("speakers"), local("usb")});
    AppModel& m = makeModel();
    m.setDelay(0, 20);
    m.setPlaybackMode(PlaybackMode::instant);
    std::function<void(const std::vector<PaletteItem>&)> collect =
        [&](const std::vector<PaletteItem>& list) {
            for (const PaletteItem& i : list) {
                if (const auto* s = std::get_if<PaletteItem::Symbol>(&i.icon)) names << s->name;
                collect(i.children);
            }
        };
    collect(PaletteCatalog(m, {}).items());
    names.removeDuplicates();
    for (const QString& name : names)
        EXPECT_NE(symbolCommands(name.toStdString()), nullptr) << name.toStdString();
}

TEST_F(SheetOverModel, Screenshots) {
    addOutput("hdmi", "LG TV", 48000, kTransportHDMI);
    storeRows({local("speakers"), local("usb")});
    AppModel& m = makeModel();
    settle();
    m.setDelay(1, 40);
    const PaletteRoutes routes;
    for (const bool paper : {false, true}) {
        Theme theme;
        theme.palette = paper ? Palette::bone() : Palette::onyx();
        const QString suffix = paper ? "-bone" : "-onyx";
        CommandPaletteSheet sheet(
            theme, [&] { return PaletteCatalog(m, routes).items(); }, 560, [] {});
        sheet.show();
        const QImage top = shoot(sheet, "top-level" + suffix);
        const QRect card = sheet.card();
        EXPECT_EQ(card.width(), 600);
        const double scale = top.devicePixelRatio();
        auto pixel = [&](double x, double y) {
            return top.pixelColor(int(std::lround(x * scale)), int(std::lround(y * scale)));
        };
        // The selected first row is filled; a plain row further down is not.
        const QColor selected = pixel(card.x() + 40, card.y() + 52 + 1 + 6 + 22 + 4);
        const QColor plain = pixel(card.x() + 40, card.y() + 52 + 1 + 6 + 22 + 38 + 4);
        EXPECT_NE(selected, plain);
        // The card casts its shadow 18 down: half strength right under its bottom edge (where
        // the moved shadow's edge lies), its colour the palette's, faded out at the corners.
        // Drawn without a window background, so the shadow's own opacity shows.
        QImage alone(sheet.size() * scale, QImage::Format_ARGB32_Premultiplied);
        alone.setDevicePixelRatio(scale);
        alone.fill(Qt::transparent);
        sheet.render(&alone, {}, {}, QWidget::DrawChildren);
        auto shade = [&](double x, double y) {
            return alone.pixelColor(int(std::lround(x * scale)), int(std::lround(y * scale)));
        };
        const QColor shadow = CardShadow::color(theme);
        const QColor under = shade(card.center().x(), card.y() + card.height() + 18);
        EXPECT_NEAR(under.alphaF(), shadow.alphaF() / 2, 0.06) << suffix.toStdString();
        if (paper) {
            EXPECT_NEAR(under.red(), 42, 8);
            EXPECT_NEAR(under.green(), 32, 8);
        } else {
            EXPECT_LT(under.lightness(), 12);
        }
        EXPECT_GT(shade(card.center().x(), card.y() + card.height() + 4).alphaF(),
                  under.alphaF() * 1.2)
            << "darker nearer the card";
        EXPECT_LT(shade(card.center().x(), card.y() - 36).alphaF(), 0.05) << "little above";
        EXPECT_LT(shade(1, 1).alphaF(), 0.01);
        EXPECT_LT(shade(card.center().x(), sheet.height() - 1).alphaF(), 0.02);
        EXPECT_EQ(shade(card.center().x(), card.center().y() + 40),
                  pixel(card.center().x(), card.center().y() + 40))
            << "the card itself is opaque";

        QTest::keyClicks(sheet.field(), "usb");
        shoot(sheet, "ranked" + suffix);
        ASSERT_FALSE(sheet.listing().rows.empty());
        EXPECT_EQ(sheet.listing().rows[0].title.toStdString(), m.rowName(1));
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        sheet.handleKey(ret);
        ASSERT_EQ(sheet.path().size(), 1);
        shoot(sheet, "opened" + suffix);
        QTest::keyClicks(sheet.field(), "nothing like it");
        shoot(sheet, "empty" + suffix);
        EXPECT_TRUE(sheet.emptyText()->isVisibleTo(&sheet));
    }
}

TEST_F(SheetOverModel, RightToLeftMirrorsTheRows) {
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    settle();
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    {
        const PaletteRoutes routes;
        CommandPaletteSheet sheet(
            Theme{}, [&] { return PaletteCatalog(m, routes).items(); }, 560, [] {});
        sheet.show();
        const QImage image = shoot(sheet, "top-level-rtl");
        const QColor menu = Theme{}.palette.menu.color();
        const QPoint card = sheet.card().topLeft() * image.devicePixelRatio();
        // The magnifier stands at the right end of the field bar, not at the left.
        auto inked = [&](int x0, int x1, int y0, int y1) {
            for (int x = x0; x < x1; ++x)
                for (int y = y0; y < y1; ++y)
                    if (std::abs(image.pixelColor(card.x() + x, card.y() + y).lightness() -
                                 menu.lightness()) > 24)
                        return true;
            return false;
        };
        EXPECT_TRUE(inked(600 - 18 - 16, 600 - 18, 18, 34));
        EXPECT_FALSE(inked(18, 34, 18, 34));
    }
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace ondrel::testkit
