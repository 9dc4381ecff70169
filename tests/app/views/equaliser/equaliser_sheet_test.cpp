// The equaliser sheet over a real model on virtual time, offscreen: a row's sheet and the
// master's, the presets and their tick, Reset, Copy to every output, Done, the clipping mark as
// time passes, the band line and typed numbers, and handle drags on the curve (Q over 260 px, a
// modifier pressed mid-drag, double clicks that reset).

#include "app/views/equaliser/equaliser_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "../kit/kit_shots.h"
#include "../rows/strip_world.h"
#include "../sheets/main_shots.h"
#include "app/views/equaliser/centred_track.h"
#include "app/views/equaliser/eq_dropdown.h"
#include "app/views/equaliser/eq_number.h"
#include "app/views/kit/buttons.h"
#include "core/settings/eq_preset.h"
#include "platform/clock/clock.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

class EqualiserSheetTest : public StripWorld {
  protected:
    ~EqualiserSheetTest() override { sheet.reset(); }
    EqualiserSheet& open(EQTarget target) {
        model->openEQ(target);
        sheet = std::make_unique<EqualiserSheet>(*model, target, theme,
                                                 EqualiserSheet::colorFor(*model, target, theme),
                                                 EqualiserSheet::roomFor(640));
        sheet->show();
        QApplication::processEvents();
        return *sheet;
    }
    EQSettings rowEQ(int slot) const { return model->rows()[slot].eq; }
    static const EQPreset& preset(const std::string& id) {
        for (const EQPreset& p : EQPreset::all()) {
            if (p.id == id) return p;
        }
        throw std::logic_error(id);
    }
    int chosenRow(DropdownList* list) const {
        for (size_t i = 0; i < list->items().size(); ++i) {
            if (list->items()[i].chosen) return int(i);
        }
        return -1;
    }
    void choose(DropdownList* list, const QString& id) {
        for (size_t i = 0; i < list->items().size(); ++i) {
            if (list->items()[i].id == id) list->rows()[i]->click();
        }
        QApplication::processEvents();
    }

    Theme theme;
    std::unique_ptr<EqualiserSheet> sheet;
};

TEST_F(EqualiserSheetTest, ARowSheetNamesItsOutputAndOffersCopyOnlyBesideOthers) {
    makeRows({"speakers"});
    EqualiserSheet& s = open(EQTarget::row(0));
    EXPECT_EQ(s.subtitle()->text(), "\u2068Speakers\u2069 · off") << "never touched: off";
    EXPECT_TRUE(s.copyButton()->isHidden()) << "a single row";
    EXPECT_FALSE(s.resetButton()->isEnabled()) << "flat";
    EXPECT_EQ(s.bandLabel()->text(), "Band 1");
    EXPECT_EQ(s.frequency()->label(), "Corner (Hz)");
    EXPECT_EQ(s.frequency()->value(), 80);

    s.toggle()->click();
    EXPECT_TRUE(rowEQ(0).enabled);
    EXPECT_EQ(s.subtitle()->text(), "Speakers");
    EXPECT_EQ(s.toggle()->toolTip(), "Turn the equaliser off");

    model->addOutput(std::string("usb"));
    settle();
    EXPECT_FALSE(s.copyButton()->isHidden()) << "two rows now";
    s.presetsButton()->click();
    choose(s.presetsList(), "bass");
    s.copyButton()->click();
    EXPECT_EQ(rowEQ(1), rowEQ(0)) << "the same curve, enabled flag included";
    EXPECT_EQ(rowEQ(1), preset("bass").settings);
    shootMain(s, "eq-sheet-row");
}

// A long output name is cut with an ellipsis inside the header's room, " · off" kept after it,
// and shown whole in the tooltip.
TEST_F(EqualiserSheetTest, ALongNameIsCutWithAnEllipsis) {
    makeRows({"speakers"});
    const QString longName = QString(40, u'W') + QStringLiteral(" Living Room Speakers");
    model->rename(0, longName.toStdString());
    EqualiserSheet& s = open(EQTarget::row(0));
    const QString shown = s.subtitle()->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2069 · off"))) << shown.toStdString();
    EXPECT_LE(QFontMetricsF(s.subtitle()->font()).horizontalAdvance(shown),
              s.subtitle()->maximumWidth());
    EXPECT_EQ(s.subtitle()->toolTip(), longName);
}

TEST_F(EqualiserSheetTest, TheMasterSheetWritesModelStoreAndEngine) {
    makeRows({"speakers", "usb"});
    EqualiserSheet& s = open(EQTarget::masterEQ());
    EXPECT_EQ(s.subtitle()->text(), "\u2068Master\u2069 · off");
    EXPECT_TRUE(s.copyButton()->isHidden()) << "never for the master";
    s.toggle()->click();
    EXPECT_EQ(s.subtitle()->text(), "Master");
    EXPECT_TRUE(model->masterEQ().enabled);
    EXPECT_TRUE(store().masterEQ().enabled) << "kept in the settings at once";

    s.presetsButton()->click();
    choose(s.presetsList(), "night");
    EXPECT_EQ(model->masterEQ(), preset("night").settings);
    EXPECT_EQ(store().masterEQ(), preset("night").settings);
    EXPECT_TRUE(rowEQ(0).isFlat()) << "rows keep their own";
    shootMain(s, "eq-sheet-master");
}

TEST_F(EqualiserSheetTest, PresetsTickTheMatchAndResetMakesItFlatAndOff) {
    makeRows({"speakers"});
    EqualiserSheet& s = open(EQTarget::row(0));
    s.presetsButton()->click();
    ASSERT_TRUE(s.presetsList()->isVisible());
    EXPECT_EQ(chosenRow(s.presetsList()), 0) << "an untouched curve is Flat, even while off";
    choose(s.presetsList(), "voice");
    EXPECT_EQ(rowEQ(0), preset("voice").settings) << "whole, and switched on";
    EXPECT_FALSE(s.presetsList()->isVisible()) << "a choice closes the list";
    s.presetsButton()->click();
    EXPECT_EQ(s.presetsList()->items()[size_t(chosenRow(s.presetsList()))].id, "voice");
    s.presetsList()->hide();
    EXPECT_FALSE(s.presetsButton()->isOpen());

    model->setEQPreamp(EQTarget::row(0), -1);
    s.presetsButton()->click();
    EXPECT_EQ(chosenRow(s.presetsList()), -1) << "edited away from every preset";
    EXPECT_EQ(s.presetsButton()->text(), "Presets");
    s.presetsList()->hide();

    ASSERT_TRUE(s.resetButton()->isEnabled());
    s.resetButton()->click();
    EXPECT_EQ(rowEQ(0), EQSettings::flat());
    EXPECT_FALSE(s.resetButton()->isEnabled());
    EXPECT_TRUE(s.subtitle()->text().endsWith(" · off"));
}

TEST_F(EqualiserSheetTest, DoneClearsTheTargetAndTheClipMarkAgesOnVirtualTime) {
    makeRows({"speakers"});
    EqualiserSheet& s = open(EQTarget::row(0));
    EXPECT_FALSE(s.clipMark()->isVisibleTo(&s));
    edit(0, [](RowState& row) { row.eqClippedAt = monotonicNow(); });
    EXPECT_TRUE(s.clipMark()->isVisibleTo(&s));
    shootMain(s, "eq-sheet-clipping");
    loop.advance(1.4);
    s.refresh();
    EXPECT_TRUE(s.clipMark()->isVisibleTo(&s));
    loop.advance(0.2);
    s.refresh();
    EXPECT_FALSE(s.clipMark()->isVisibleTo(&s)) << "1.5 s after the last clip";

    s.doneButton()->click();
    EXPECT_FALSE(model->eqTarget());
}

// Motion on, on a frame clock the test moves: selecting a band, switching the equaliser on or
// off and the clip mark ease over 0.2 s; with reduced motion they jump.
TEST_F(EqualiserSheetTest, BandSelectionOnOffAndTheClipMarkEase) {
    qputenv("ONDREL_ANIMATIONS", "on");
    kitValues().reduceMotion = false;
    FrameClock::shared().setManual(true, 900);
    const auto frames = [](double seconds) {
        FrameClock::shared().advance(seconds);
        QApplication::processEvents();
    };
    makeRows({"speakers"});
    EQSettings shaped = rowEQ(0);
    shaped.enabled = true;
    shaped.bands[1] = {EQKind::peak, 220, 6, 1};
    model->setEQ(0, shaped);
    EqualiserSheet& s = open(EQTarget::row(0));
    EQCurveView* curve = s.curve();
    ASSERT_DOUBLE_EQ(curve->onAmount(), 1) << "shown as it is when the sheet opens";
    struct Change {
        const char* what;
        std::function<void()> start;
        std::function<double()> amount;  // 0 … 1 along the change
    };
    const std::vector<Change> changes = {
        {"select",
         [&] {
             mouse(curve, QEvent::MouseButtonPress, curve->handleCentre(2));
             mouse(curve, QEvent::MouseButtonRelease, curve->handleCentre(2));
         },
         [&] { return curve->selectedAmount(2) * (1 - curve->selectedAmount(0)); }},
        {"off", [&] { s.toggle()->click(); }, [&] { return 1 - curve->onAmount(); }},
        {"on", [&] { s.toggle()->click(); }, [&] { return curve->onAmount(); }},
        {"clip mark", [&] { edit(0, [](RowState& row) { row.eqClippedAt = monotonicNow(); }); },
         [&] { return s.clipMarkShown(); }},
    };
    for (bool reduced : {false, true}) {
        kitValues().reduceMotion = reduced;
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (reduced ? ", reduced motion" : ""));
            change.start();
            if (reduced) {
                EXPECT_DOUBLE_EQ(change.amount(), 1);
                continue;
            }
            EXPECT_LT(change.amount(), 0.05) << "jumped";
            frames(0.1);
            EXPECT_GT(change.amount(), 0.5);
            EXPECT_LT(change.amount(), 1);
            if (std::string(change.what) == "off") shootMain(s, "eq-sheet-switching-off");
            frames(0.12);
            EXPECT_DOUBLE_EQ(change.amount(), 1);
        }
        // Back to band 1 selected and no clip for the run with reduced motion.
        mouse(curve, QEvent::MouseButtonPress, curve->handleCentre(0));
        mouse(curve, QEvent::MouseButtonRelease, curve->handleCentre(0));
        loop.advance(2);
        s.refresh();
        frames(0.5);
        EXPECT_FALSE(s.clipMark()->isVisibleTo(&s));
    }
    FrameClock::shared().setManual(false);
    kitValues().reduceMotion = true;
    qputenv("ONDREL_ANIMATIONS", "off");
}

TEST_F(EqualiserSheetTest, TheBandLineFollowsTheKindAndTypedNumbersSwitchItOn) {
    makeRows({"speakers"});
    EqualiserSheet& s = open(EQTarget::row(0));
    s.kindButton()->click();
    ASSERT_TRUE(s.kindsList()->isVisible());
    EXPECT_EQ(s.kindsList()->items()[size_t(chosenRow(s.kindsList()))].id, "lowShelf");
    choose(s.kindsList(), "lowPass");
    EXPECT_EQ(rowEQ(0).bands[0].kind, EQKind::lowPass);
    EXPECT_EQ(rowEQ(0).bands[0].frequency, 80) << "the kind alone changes";
    EXPECT_TRUE(rowEQ(0).enabled);
    EXPECT_FALSE(s.gain()->isLive()) << "a low pass has no gain";
    EXPECT_EQ(s.gain()->text(), "\u2014");
    EXPECT_TRUE(s.q()->isLive());

    s.kindButton()->click();
    choose(s.kindsList(), "peak");
    model->setEQ(0, EQSettings(false, 0, rowEQ(0).bands));
    click(s.gain(), {42, 30});
    ASSERT_TRUE(s.gain()->editing());
    s.gain()->field()->insert(QString::fromUtf8("\u22126"));
    QTest::keyClick(s.gain()->field(), Qt::Key_Return);
    EXPECT_EQ(rowEQ(0).bands[0].gainDb, -6);
    EXPECT_TRUE(rowEQ(0).enabled) << "a band edit switches it on";
    EXPECT_EQ(s.gain()->text(), "-6.0");

    click(s.gain(), {42, 30});
    ASSERT_TRUE(s.gain()->editing());
    QTest::keyClicks(s.gain()->field(), "inf");
    QTest::keyClick(s.gain()->field(), Qt::Key_Return);
    EXPECT_EQ(rowEQ(0).bands[0].gainDb, -6) << "not a number: nothing changes";

    // The preamp does not switch it on.
    model->setEQ(0, EQSettings(false, 0, rowEQ(0).bands));
    s.autoButton()->click();
    EXPECT_EQ(rowEQ(0).preampDb, 0) << "a cut only: nothing to suggest";
    click(s.preamp(), {8 + 150 * 0.25, 10});
    EXPECT_EQ(rowEQ(0).preampDb, -12);
    EXPECT_FALSE(rowEQ(0).enabled);
    EXPECT_EQ(s.preampLabel()->text(), "\u221212 dB");
}

TEST_F(EqualiserSheetTest, HandleDragsMoveWidthOrGainFromTheBandAtThePress) {
    makeRows({"speakers"});
    EqualiserSheet& s = open(EQTarget::row(0));
    EQCurveView* curve = s.curve();
    ASSERT_EQ(curve->width(), 520);
    const QPointF press = curve->handleCentre(1);  // band 2: a bell at 220 Hz, Q 1
    mouse(curve, QEvent::MouseButtonPress, press);
    EXPECT_EQ(s.selected(), 1);
    EXPECT_EQ(s.bandLabel()->text(), "Band 2");
    mouse(curve, QEvent::MouseMove, press + QPointF(0, -46));
    EXPECT_NEAR(rowEQ(0).bands[1].gainDb, 7.5, 1e-9);
    EXPECT_TRUE(rowEQ(0).enabled) << "the first edit switches it on";
    // Shift pressed mid-drag: up and down now set the width, from the band at the press.
    mouse(curve, QEvent::MouseMove, press + QPointF(0, -260), Qt::ShiftModifier);
    EXPECT_NEAR(rowEQ(0).bands[1].q, 10, 1e-9);
    EXPECT_EQ(rowEQ(0).bands[1].gainDb, 0);
    mouse(curve, QEvent::MouseMove, press + QPointF(0, -360), Qt::AltModifier);
    EXPECT_NEAR(rowEQ(0).bands[1].q, 18, 1e-9) << "the cap";
    mouse(curve, QEvent::MouseMove, press + QPointF(0, 260), Qt::ShiftModifier);
    EXPECT_NEAR(rowEQ(0).bands[1].q, 0.1, 1e-9);
    // Let go of it: gain again, and Q back to the band's at the press.
    mouse(curve, QEvent::MouseMove, press + QPointF(0, -46));
    EXPECT_NEAR(rowEQ(0).bands[1].gainDb, 7.5, 1e-9);
    EXPECT_EQ(rowEQ(0).bands[1].q, 1);
    mouse(curve, QEvent::MouseButtonRelease, press + QPointF(0, -46));
    shootMain(s, "eq-sheet-dragged");

    // A double click on the handle resets its band; one on the graph resets the nearest.
    doubleClick(curve, curve->handleCentre(1));
    EXPECT_EQ(rowEQ(0).bands[1], EQSettings::flatBands()[1]);
    model->setEQBand(EQTarget::row(0), 3, {EQKind::highPass, 1800, 0, 3});
    const double nearBand4 = curve->scale().x(2000);
    doubleClick(curve, {nearBand4, 30});
    EXPECT_EQ(s.selected(), 3);
    EXPECT_EQ(rowEQ(0).bands[3], EQSettings::flatBands()[3]);
}

TEST_F(EqualiserSheetTest, ARemovedRowShowsTheNeutralCurveAndDropsEdits) {
    makeRows({"speakers", "usb"});
    EqualiserSheet& s = open(EQTarget::row(1));
    model->removeOutput(1);
    settle();
    EXPECT_TRUE(s.copyButton()->isHidden());
    EXPECT_FALSE(s.clipMark()->isVisibleTo(&s));
    s.toggle()->click();
    EXPECT_EQ(rowEQ(0), EQSettings::flat()) << "the remaining row is untouched";
    EXPECT_EQ(s.curve()->inputs().eq, EQSettings::flat());
}

}  // namespace
}  // namespace ondrel::testkit
