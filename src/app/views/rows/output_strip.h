#pragma once
// One output's strip on the console: the mute and solo chip, the name (renamed in place), the
// delay knob and its readout, the status line, the EQ and SYNC keys, the volume fader beside a
// level meter and the volume in dB; a drag handle along the top while rows can be carried, and
// the reconnect pill over the keys while the row is held after a restart. It keeps no row data:
// every value is read from the model when it changes, every gesture calls a model operation.
// Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/model/observed.h"
#include "app/views/kit/text_line.h"
#include "app/views/rows/strip_texts.h"
#include "uikit/motion.h"

class QLineEdit;

namespace ondrel {

class AppModel;
class DeskColumn;
class DeskFader;
class DeskKnob;
class DeskSplitKeys;
class RenameRequest;
class StripChip;
class StripStatusLine;
class StripMeter;
class DelayReadout;
class ReconnectPill;
class StripHandle;
class ContextMenuHost;

class OutputStrip : public QWidget {
  public:
    static constexpr int defaultWidth = 96;
    struct Carry {
        // Called on every move of a drag that started on this strip (global position), and
        // when it ends.
        std::function<void(QPoint)> onDrag;
        std::function<void(QPoint)> onDrop;
    };

    OutputStrip(AppModel& model, StripPlace place, double width, RenameRequest& renaming,
                Carry carry = {}, QWidget* parent = nullptr);
    ~OutputStrip() override;

    int slot() const { return place_.slot; }
    void setPlace(const StripPlace& place);
    void setLifted(bool lifted);
    bool carriable() const;

    void beginRename();
    void endRename();
    bool renaming() const { return renaming_; }

    // The parts, for the window and the tests.
    QAbstractButton* chip() const;
    QLabel* nameLabel() const { return name_; }
    QLineEdit* nameField() const { return field_; }
    DeskKnob* knob() const { return knob_; }
    DelayReadout* delayReadout() const { return readout_; }
    QAbstractButton* statusLine() const;
    DeskSplitKeys* keys() const { return keys_; }
    DeskFader* fader() const { return fader_; }
    QLabel* volumeReadout() const { return volume_; }
    QWidget* handle() const;
    QAbstractButton* reconnectPill() const;
    DeskColumn* column() const { return column_; }
    // The row menu (right press or Ctrl+press outside the chip) and whether it is open.
    ContextMenuHost* menuHost() const { return menuHost_; }
    bool menuOpen() const { return menuOpen_; }
    // The highlight while the menu is open, easing in and out over 0.15 s (0 … 1).
    double menuHighlight() const { return menuFill_.value(); }

    // The column's least height: the console never squeezes a strip below it.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void placeOverlays();
    void followRenameRequest();
    void commitRename();
    bool carryEvent(QEvent* event);
    void sync();

    AppModel& model_;
    StripPlace place_;
    double width_;
    RenameRequest& request_;
    Carry carry_;
    bool lifted_ = false;
    bool renaming_ = false;
    bool hovering_ = false;
    std::optional<QPoint> pressAt_;
    bool carrying_ = false;
    bool menuOpen_ = false;
    Tween menuFill_{this, 0, 0.15};

    DeskColumn* column_;
    StripChip* chip_;
    LineLabel* name_;
    QString shownName_;  // the name and width the label's elided text was made for
    int shownNameWidth_ = -1;
    QLineEdit* field_;
    DeskKnob* knob_;
    DelayReadout* readout_;
    StripStatusLine* status_;
    DeskSplitKeys* keys_;
    DeskFader* fader_;
    StripMeter* meter_;
    LineLabel* volume_;
    StripHandle* handle_;
    ReconnectPill* pill_;
    ContextMenuHost* menuHost_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
