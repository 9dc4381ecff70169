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

class QLabel;
class QGraphicsOpacityEffect;

namespace ondrel {

class AppModel;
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
// glow while the output is heard alone.
class PanelChip : public QAbstractButton {
  public:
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
    // The named action assistive technologies offer ("Hear only this" or "Unmute the others").
    void setSoloActionName(const QString& name) { soloName_ = name; }
    const QString& soloActionName() const { return soloName_; }
    void solo() { solo_(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    std::function<void()> solo_;
    Look look_;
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

    double opacity() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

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
    friend class PanelBadges;
};

}  // namespace ondrel
