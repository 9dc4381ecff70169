#pragma once
// EqualiserSheet: edits one equaliser, an output row's or the master one. A column of a header
// (title, the output's name, a clipping mark, the presets and the on/off switch), the response
// curve, the band line (band, filter kind, frequency, gain and Q), the preamp line and a footer
// (Reset, Copy to every output, Done). It keeps no equaliser of its own: every update reads the
// target's from the model and every edit goes straight back (a row's through the model, a whole
// new master one into the model, the settings store and the engine). Done clears the model's
// eqTarget, and the host then removes the sheet. Main thread.

#include <QLabel>
#include <memory>
#include <vector>

#include "app/model/model_types.h"
#include "app/model/observed.h"
#include "app/views/equaliser/eq_curve_view.h"
#include "app/views/equaliser/eq_dropdown.h"
#include "app/views/kit/popover_chrome.h"
#include "app/views/kit/theme.h"

class QAbstractButton;
class QTimer;

namespace ondrel {

class AppModel;
class CentredTrack;
class DisclosureButton;
class DropdownList;
class EQNumber;
class GlassPill;
class KnobToggle;

class EqualiserSheet : public PopoverChrome {
  public:
    static constexpr double width = 560;
    static constexpr double corner = 22;
    static constexpr double clipMarkSec = 1.5;

    EqualiserSheet(AppModel& model, EQTarget target, const Theme& theme, RGB color, double room,
                   QWidget* parent = nullptr);
    ~EqualiserSheet() override;

    // The host's choices: the row's hue (wrapped into the ramp) or the accent for the master,
    // and the window's height less 56, never below 200.
    static RGB colorFor(const AppModel& model, const EQTarget& target, const Theme& theme);
    static double roomFor(int windowHeight);

    // Reads the model again (the host calls it on a timer too: the clipping mark ages).
    void refresh();

    const EQTarget& target() const { return target_; }
    int selected() const { return selected_; }
    bool clipping() const;
    // The parts, for tests and the host.
    QLabel* subtitle() const { return subtitle_; }
    QWidget* clipMark() const;
    // How far the clip mark has come in (0 gone … 1 shown).
    double clipMarkShown() const;
    DisclosureButton* presetsButton() const { return presetsButton_; }
    DisclosureButton* kindButton() const { return kindButton_; }
    DropdownList* presetsList() const { return presetsList_; }
    DropdownList* kindsList() const { return kindsList_; }
    KnobToggle* toggle() const { return toggle_; }
    EQCurveView* curve() const { return curve_; }
    QLabel* bandLabel() const { return bandLabel_; }
    EQNumber* frequency() const { return frequency_; }
    EQNumber* gain() const { return gain_; }
    EQNumber* q() const { return q_; }
    CentredTrack* preamp() const { return preamp_; }
    QLabel* preampLabel() const { return preampLabel_; }
    GlassPill* autoButton() const { return auto_; }
    GlassPill* resetButton() const { return reset_; }
    GlassPill* copyButton() const { return copy_; }
    GlassPill* doneButton() const { return done_; }
    EQAnalyser& analyser() { return analyser_; }

  private:
    QWidget* makeHeader();
    QWidget* makeBandLine();
    QWidget* makePreampLine();
    QWidget* makeFooter();
    EQSettings current() const;
    EQBand band() const;
    EQBand flat() const;
    // A whole equaliser for the target: a row's through the model; the master's into the model,
    // the settings store and the engine, in that order.
    void store(const EQSettings& eq);
    void switchOn();
    void editBand(const EQBand& band);
    void select(int band);
    std::vector<DropdownItem> presetItems();
    std::vector<DropdownItem> kindItems();
    void togglePresets();
    void toggleKinds();

    AppModel& model_;
    const EQTarget target_;
    Theme theme_;
    RGB color_;
    int selected_ = 0;
    EQAnalyser analyser_;
    bool presetsOpen_ = false;
    bool kindsOpen_ = false;

    QLabel* subtitle_ = nullptr;
    class ClipMark;
    ClipMark* clipMark_ = nullptr;
    DisclosureButton* presetsButton_ = nullptr;
    DisclosureButton* kindButton_ = nullptr;
    DropdownList* presetsList_ = nullptr;
    DropdownList* kindsList_ = nullptr;
    KnobToggle* toggle_ = nullptr;
    EQCurveView* curve_ = nullptr;
    QLabel* bandLabel_ = nullptr;
    EQNumber* frequency_ = nullptr;
    EQNumber* gain_ = nullptr;
    EQNumber* q_ = nullptr;
    CentredTrack* preamp_ = nullptr;
    QLabel* preampLabel_ = nullptr;
    GlassPill* auto_ = nullptr;
    GlassPill* reset_ = nullptr;
    GlassPill* copy_ = nullptr;
    GlassPill* done_ = nullptr;
    QTimer* ageing_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
