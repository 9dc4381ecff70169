#pragma once
// One output in the tray panel's Outputs tab: the round mute chip (right-click or Ctrl+click
// hears only this output), the name with a note badge and a SYNC or REF badge, and the volume
// track with its readout. It keeps no row data: every value is read from the model when the
// panel asks it to show the row, every gesture calls a model operation. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <optional>

#include "app/views/kit/glyphs.h"
#include "app/views/kit/theme.h"
#include "app/views/menubar/panel_parts.h"
#include "uikit/kit_accessible.h"

class QLabel;
class QGraphicsOpacityEffect;

namespace ondrel {

class AppModel;
class HoverFill;
class PressScale;
class LevelReadout;
class VolumeTrack;

// What the panel's list hands every row.
struct PanelRowPlace {
    int slot = 0;
    RGB color;
    bool isReference = false;
    std::optional<int> soloedSlot;
    bool operator==(const PanelRowPlace&) const = default;
};

// The round chip: the output's glyph (a struck speaker while muted) on a disc, with a ring and
// glow while the output is heard alone. Muting and soloing fade from the old look to the new.
// The widget leaves room around the 28 px disc for the glow.
class PanelChip : public QAbstractButton, public SoloActionButton {
  public:
    static constexpr int glowRoom = 8;
    // The disc inside the widget.
    static QRectF disc() { return QRectF(glowRoom, glowRoom, 28, 28); }
    struct Look {
        bool muted = false;
        bool soloed = false;
        QColor glyph;
        QColor disc;
        RGB color;
        OutputGlyphChoice choice;
    };
    PanelChip(std::function<void()> solo, QWidget* parent = nullptr);
    void setLook(const Look& look);
    const Look& look() const { return look_; }
    // 0 at the old look … 1 at the new one; 1 at rest.
    double change() const { return change_.value(); }
    // The named action assistive technologies offer ("Hear only this" or "Unmute the others").
    void setSoloActionName(const QString& name) { soloName_ = name; }
    QString soloActionName() const override { return soloName_; }
    void solo() override { solo_(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    void draw(QPainter& painter, double t) const;
    std::function<void()> solo_;
    PressScale* press_;
    Look look_;
    Look from_;
    bool placed_ = false;
    PanelTween change_{this, 1.0, 0.18};
    QString soloName_;
};

class MenuBarOutputRow : public QWidget {
  public:
    MenuBarOutputRow(AppModel& model, const Theme& theme, QWidget* parent = nullptr);
    void setPlace(const PanelRowPlace& place, const Theme& theme);
    int slot() const { return place_.slot; }

    PanelChip* chip() const { return chip_; }
    VolumeTrack* track() const { return track_; }
    LevelReadout* readout() const { return readout_; }
    QLabel* nameLabel() const { return name_; }
    // The badges as shown: the note's text (empty: none), and "SYNC", "REF" or empty.
    QString noteText() const { return note_; }
    QString badge() const { return badge_; }
    bool dimmed() const;

    // The track's writer: a muted output is unmuted first (ending any solo), then set.
    void setLevel(double value);
    bool wantsSync() const;

    // The row's opacity now (0.45 while another is heard alone, 0.6 while disabled), and the
    // opacity it is fading to.
    double opacity() const;
    double targetOpacity() const { return fadeTween_.target(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    AppModel& model_;
    Theme theme_;
    PanelRowPlace place_;
    PanelChip* chip_;
    QLabel* name_;
    VolumeTrack* track_;
    LevelReadout* readout_;
    QWidget* badges_;
    QString note_;
    QString badge_;
    QColor noteInk_, noteBack_;
    QGraphicsOpacityEffect* fade_;
    HoverFill* hover_;
    QColor hoverColor_;
    bool placed_ = false;
    bool wasDimmed_ = false;
    bool wasGrey_ = false;
    QColor fill_;  // the track's own colour, and its greyed colour while muted or dimmed
    QColor greyFill_;
    PanelTween fadeTween_{this, 1.0, 0.2};
    PanelTween greyTween_{this, 0.0, 0.2};  // 0: the row's colour, 1: greyed
    friend class PanelBadges;
};

}  // namespace ondrel
