#pragma once
// One app's column on the Apps tab's desk: its tile (a click mutes it; a right click or
// Ctrl+click hears only this app), its name, a fader for its own level beside a still meter,
// and the level in dB. A right click anywhere else opens its menu: the groups it belongs to
// (checked) and, for a silent app with a saved level, "Forget". It keeps no mixer state: every
// fact is read from the model when the view asks it to show, every gesture is one model
// operation. Drawn in the desk's fixed dark colours. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <string>

#include "app/views/kit/text_line.h"
#include "app/views/kit/theme.h"
#include "uikit/blur.h"
#include "uikit/motion.h"

class QLabel;
class QMenu;

namespace ondrel {

class AppModel;
class ContextMenuHost;
class DeskColumn;
class DeskFader;
class StripMeter;

// The app's tile: its icon, a ring while it is heard alone, a badge while muted. Muting and
// soloing ease its look over a fifth of a second; the first look of an app stands still.
class AppTile : public QAbstractButton {
  public:
    struct Look {
        bool muted = false;
        bool soloed = false;
        bool playing = true;
        RGB hue;
    };
    AppTile(AppModel& model, std::function<void()> solo, QWidget* parent = nullptr);
    void setApp(const std::string& id, const Look& look);
    const Look& look() const { return look_; }
    const QString& soloActionName() const { return soloName_; }
    void setSoloActionName(const QString& name) { soloName_ = name; }
    void solo() { solo_(); }
    // The tile's size while pressed: 0.92 held down, 1 otherwise, with a spring between.
    double pressScale() const { return press_.value(); }
    // How far the tile shows muted and soloed now, 0 (not) … 1 (fully).
    double mutedShown() const { return mutedLook_.value(); }
    double soloedShown() const { return soloedLook_.value(); }
    // The look as it is, standing still; the next look is shown at once (a view that is hidden).
    void settle();
    ~AppTile() override;

  protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    void paintTile(QPainter& painter, bool rtl, double muted, double soloed);
    void press(bool down);

    AppModel& model_;
    std::function<void()> solo_;
    std::string id_;
    Look look_;
    QString soloName_;
    CachedPicture picture_;
    Spring press_{0.25, 0.6};
    static constexpr double lookSeconds = 0.2;
    Tween mutedLook_{this, 0.0, lookSeconds};
    Tween soloedLook_{this, 0.0, lookSeconds};
    bool placed_ = false;
};

class AppStrip : public QWidget {
  public:
    static constexpr int tileSize = 34;

    // The strip of `id` at position `index` among the strips shown (its hue).
    AppStrip(AppModel& model, const std::string& id, int index, QWidget* parent = nullptr);
    ~AppStrip() override;
    // Reads the model again: `width` wide, playing now or not.
    void refresh(double width, bool playing);
    // The width alone (while the row's strips change width), and a new place among the strips
    // (its hue).
    void setWidth(double width);
    void setIndex(int index);
    int index() const { return index_; }
    const std::string& id() const { return id_; }

    AppTile* tile() const { return tile_; }
    QLabel* nameLabel() const { return name_; }
    DeskFader* fader() const { return fader_; }
    QLabel* readout() const { return readout_; }
    DeskColumn* column() const { return column_; }
    ContextMenuHost* menuHost() const { return menuHost_; }

    // The desk hue at a position: the ramp entry at `index` modulo 5 (never negative).
    static RGB hue(int index);
    // The column's opacity: 0.36 while another app is heard alone, 1 playing, 0.62 silent.
    static double columnOpacity(bool held, bool playing);
    // The menu as it reads now.
    QMenu* makeMenu(QWidget* parent);
    // Hears only this app, or every app again.
    void toggleSolo();

  private:
    AppModel& model_;
    std::string id_;
    int index_;
    bool playing_ = false;
    DeskColumn* column_;
    AppTile* tile_;
    LineLabel* name_;
    DeskFader* fader_;
    StripMeter* meter_;
    LineLabel* readout_;
    ContextMenuHost* menuHost_;
};

}  // namespace ondrel
