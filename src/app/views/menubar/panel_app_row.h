#pragma once
// The tray panel's Apps tab pieces: one playing app as a row (its icon is the mute button and,
// with a right click, the solo; its name with a short note; its volume track and readout) and
// one app group as a chip that mutes the group. They read the model when the tab asks them to
// show, and write only through its mixer operations. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <string>

#include "app/views/kit/theme.h"
#include "app/views/menubar/panel_parts.h"
#include "core/mixer/mixer_settings.h"
#include "uikit/kit_accessible.h"

class QGraphicsOpacityEffect;
class QLabel;

namespace ondrel {

class AppModel;
class BrowserInfoButton;
class HoverFill;
class LevelReadout;
class PressScale;
class VolumeTrack;

// The app's icon as its mute button; a right click hears only this app. Muting fades the icon
// to its grey copy at half opacity and brings in the badge.
class AppMuteButton : public QAbstractButton, public SoloActionButton {
  public:
    // Room around the 28 px icon for its glow and its badge.
    static constexpr int glowRoom = 8;
    static QRectF iconRect() { return QRectF(glowRoom, glowRoom, 28, 28); }
    struct Look {
        bool muted = false;
        bool soloed = false;
        bool unavailable = false;
        RGB color;
    };
    AppMuteButton(AppModel& model, std::function<void()> solo, QWidget* parent = nullptr);
    void setApp(const std::string& id, const Look& look, const Theme& theme);
    const Look& look() const { return look_; }
    QString soloActionName() const override { return soloName_; }
    void solo() override { solo_(); }
    // 0 unmuted … 1 muted, on its way between them while it fades.
    double mutedShown() const { return mutedTween_.value(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    AppModel& model_;
    std::function<void()> solo_;
    PressScale* press_;
    std::string id_;
    Look look_;
    Theme theme_;
    QString soloName_;
    bool placed_ = false;
    PanelTween mutedTween_{this, 0.0, 0.18};
};

class MenuBarAppRow : public QWidget {
  public:
    MenuBarAppRow(AppModel& model, QWidget* parent = nullptr);
    void setApp(const std::string& id, RGB color, const Theme& theme);
    const std::string& id() const { return id_; }

    AppMuteButton* icon() const { return icon_; }
    VolumeTrack* track() const { return track_; }
    LevelReadout* readout() const { return readout_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* note() const { return note_; }
    // Beside a web browser's note: why all its tabs share one slider.
    BrowserInfoButton* browserInfo() const { return info_; }
    // The row's opacity now (0.45 while another app is heard alone) and the one it fades to.
    double opacity() const;
    double targetOpacity() const { return fadeTween_.target(); }
    // The row's note: unavailable, muted by a group, or its first group and its app note.
    static std::optional<std::pair<std::string, bool>> meta(const AppModel& model,
                                                            const std::string& id);
    // Hears only this app, or everyone again.
    void toggleSolo();

  protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    AppModel& model_;
    std::string id_;
    Theme theme_;
    AppMuteButton* icon_;
    QLabel* name_;
    QLabel* note_;
    BrowserInfoButton* info_;
    VolumeTrack* track_;
    LevelReadout* readout_;
    QWidget* controls_;
    QGraphicsOpacityEffect* fade_;
    QGraphicsOpacityEffect* controlsFade_;
    HoverFill* hover_;
    QColor hoverColor_;
    bool placed_ = false;
    bool wasOtherSoloed_ = false;
    std::string shownID_;
    QColor fill_, greyFill_;
    PanelTween fadeTween_{this, 1.0, 0.2};
    PanelTween greyTween_{this, 0.0, 0.2};  // the track: 0 in the row's colour, 1 greyed
};

// One group as a capsule: its symbol and name; a click mutes or unmutes the group.
class PanelGroupChip : public QAbstractButton {
  public:
    PanelGroupChip(AppModel& model, QWidget* parent = nullptr);
    void setGroup(const MixerGroup& group, const Theme& theme);
    const std::string& groupID() const { return group_.id; }
    QSize sizeHint() const override;

    // 0 unmuted … 1 muted, on its way between them while its colours fade.
    double mutedShown() const { return mutedTween_.value(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    AppModel& model_;
    MixerGroup group_;
    Theme theme_;
    PressScale* press_;
    bool placed_ = false;
    PanelTween mutedTween_{this, 0.0, 0.18};
};

}  // namespace ondrel
