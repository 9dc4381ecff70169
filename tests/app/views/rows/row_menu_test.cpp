// The row menu over a real model: its entries as a table of row states, each entry finding its
// row again by id (after a reorder, after a removal), and the strip's press rules (right press
// or Ctrl+press opens the menu; on the chip the same press solos; a plain click passes).

#include "app/views/rows/row_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "../kit/kit_shots.h"
#include "app/views/kit/desk_knob.h"
#include "app/views/rows/context_menu_host.h"
#include "app/views/rows/output_strip.h"
#include "app/views/rows/rename_request.h"
#include "strip_world.h"

namespace ondrel::testkit {
namespace {

class RowMenuWorld : public StripWorld {
  protected:
    QStringList titles(int slot) {
        QStringList list;
        for (const RowMenuItem& item : RowMenu::items(*model, slot, renaming)) {
            list << (item.isSeparator ? QStringLiteral("—") : item.title);
        }
        return list;
    }
    // The menu's action titled `title` (menus double "&").
    static QAction* action(QMenu& menu, const QString& title) {
        for (QAction* a : menu.actions()) {
            if (a->text() == title) return a;
        }
        return nullptr;
    }
    RenameRequest renaming;
};

TEST_F(RowMenuWorld, EntriesFollowTheRowsState) {
    makeRows();
    struct Case {
        const char* name;
        std::function<void(RowState&)> change;
        QStringList entries;
    };
    const QStringList tail{"—", "Remove output"};
    const Case cases[] = {
        {"plain local row", [](RowState&) {},
         QStringList{"Rename…", "Disable", "Mute", "Equaliser…"} + tail},
        {"renamed: Reset name right after Rename…", [](RowState& r) { r.customName = "Den"; },
         QStringList{"Rename…", "Reset name", "Disable", "Mute", "Equaliser…"} + tail},
        {"muted", [](RowState& r) { r.muted = true; },
         QStringList{"Rename…", "Disable", "Unmute", "Equaliser…"} + tail},
        {"disabled skips to the end", [](RowState& r) { r.disabled = true; },
         QStringList{"Rename…", "Enable"} + tail},
        {"equaliser on but flat offers no off", [](RowState& r) { r.eq.enabled = true; },
         QStringList{"Rename…", "Disable", "Mute", "Equaliser…"} + tail},
        {"equaliser on and shaped",
         [](RowState& r) {
             r.eq.enabled = true;
             r.eq.bands[0].gainDb = 4;
         },
         QStringList{"Rename…", "Disable", "Mute", "Equaliser…", "Turn the equaliser off"} + tail},
        {"manual delay: reset to the latencies, rounded half away",
         [](RowState& r) {
             r.delayMs = 20;
             r.streamLatencyMs = 180.4;
             r.measuredLatencyMs = 12.2;
             r.latencySource = LatencySource::heard;
         },
         QStringList{"Rename…", "Disable", "Mute", "Equaliser…", "Reset delay to 193 ms",
                     "Forget measured delay"} +
             tail},
        {"held row: one Reconnect",
         [](RowState& r) {
             r.heldAfterRestart = true;
             r.castID = "cast-1";
         },
         QStringList{"Rename…", "Disable", "Mute", "Equaliser…", "Reconnect"} + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowState before = model->rows()[0];
        edit(0, c.change);
        EXPECT_EQ(titles(0), c.entries);
        edit(0, [&before](RowState& r) { r = before; });
    }
    EXPECT_TRUE(titles(-1).isEmpty());
    EXPECT_TRUE(titles(2).isEmpty());
}

TEST_F(RowMenuWorld, ResetDelayAndRemoveAct) {
    makeRows();
    edit(0, [](RowState& r) { r.delayMs = 20; });
    std::unique_ptr<QMenu> menu(RowMenu::make(*model, 0, renaming, nullptr));
    ASSERT_NE(action(*menu, "Reset delay to 0 ms"), nullptr);
    action(*menu, "Reset delay to 0 ms")->trigger();
    EXPECT_EQ(model->rows()[0].delayMs, 0);

    // With one output left "Remove output" is there but cannot be chosen.
    model->removeOutput(1);
    settle();
    menu.reset(RowMenu::make(*model, 0, renaming, nullptr));
    ASSERT_NE(action(*menu, "Remove output"), nullptr);
    EXPECT_FALSE(action(*menu, "Remove output")->isEnabled());
}

TEST_F(RowMenuWorld, EntriesFindTheirRowByIdWhenChosen) {
    addOutput("dock", "Dock");
    makeRows({"speakers", "usb", "dock"});
    const RowID usb = model->rows()[1].id;
    std::unique_ptr<QMenu> menu(RowMenu::make(*model, 1, renaming, nullptr));
    // The rows are reordered while the menu is open: the entry mutes the same output.
    model->moveRow(1, 0);
    settle();
    action(*menu, "Mute")->trigger();
    for (const RowState& row : model->rows()) EXPECT_EQ(row.muted, row.id == usb) << row.id.value;
    // Rename… holds the id too: it asks for that row's rename.
    action(*menu, "Rename…")->trigger();
    EXPECT_EQ(renaming.id(), usb);

    // Once the row is gone, choosing does nothing.
    renaming.set(std::nullopt);
    const auto slot = RowMenu::slotOf(*model, usb);
    ASSERT_TRUE(slot);
    model->removeOutput(*slot);
    settle();
    const std::vector<RowState> before = model->rows();
    action(*menu, "Disable")->trigger();
    action(*menu, "Rename…")->trigger();
    EXPECT_EQ(model->rows(), before);
    EXPECT_FALSE(renaming.id());
}

TEST_F(RowMenuWorld, StripPressesOpenTheMenuOrSolo) {
    makeRows();
    OutputStrip strip(*model, {0, std::nullopt, std::nullopt}, 96, renaming);
    strip.resize(96, 420);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    ContextMenuHost* host = strip.menuHost();
    ASSERT_NE(host, nullptr);

    struct Case {
        const char* name;
        QWidget* target;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool opens;
        bool solos;
    };
    const Case cases[] = {
        {"right press on the knob", (QWidget*)strip.knob(), Qt::RightButton, {}, true, false},
        {"Ctrl+press on the name", strip.nameLabel(), Qt::LeftButton, Qt::ControlModifier, true,
         false},
        {"right press on the chip solos", strip.chip(), Qt::RightButton, {}, false, true},
        {"Ctrl+press on the chip solos", strip.chip(), Qt::LeftButton, Qt::ControlModifier, false,
         true},
        {"plain press on the knob passes",
         (QWidget*)strip.knob(),
         Qt::LeftButton,
         {},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool soloBefore = model->isSoloed(0);
        QTest::mousePress(c.target, c.button, c.modifiers, c.target->rect().center());
        EXPECT_EQ(host->menu() != nullptr, c.opens);
        EXPECT_EQ(strip.menuOpen(), c.opens);
        EXPECT_EQ(model->isSoloed(0) != soloBefore, c.solos);
        if (QMenu* menu = host->menu()) {
            EXPECT_EQ(menu->actions().first()->text(), "Rename…");
            menu->close();
            ASSERT_TRUE(waitFor([&] { return host->menu() == nullptr; }));
            EXPECT_FALSE(strip.menuOpen()) << "told when the menu closed unchosen";
        }
        QTest::mouseRelease(c.target, c.button, c.modifiers, c.target->rect().center());
    }
}

}  // namespace
}  // namespace ondrel::testkit
