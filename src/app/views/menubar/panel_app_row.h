#pragma once
// The tray panel's Apps tab pieces: one playing app as a row (its icon is the mute button and,
// with a right click, the solo; its name with a short note; its volume track and readout) and
// one app group as a chip that mutes the group. They read the model when the tab asks them to
// show, and write only through its mixer operations. Main thread.

#include <QAbstractButton>
#include <QWidget>
#include <string>

#include "app/views/kit/theme.h"
#include "core/mixer/mixer_settings.h"

class QGraphicsOpacityEffect;
class QLabel;

namespace ondrel {

class AppModel;
class LevelReadout;
class VolumeTrack;

// The app's icon as its mute button; a right click hears only this app.
class AppMuteButton : public QAbstractButton {
  public:
    struct Look {
        bool muted = false;
        bool soloed = false;
        bool unavailable = false;
        RGB color;
    };
    AppMuteButton(AppModel& model, std::function<void()> solo, QWidget* parent = nullptr);
    void setApp(const std::string& id, const Look& look, const Theme& theme);
    const Look& look() const { return look_; }
    const QString& soloActionName() const { return soloName_; }
    void solo() { solo_(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    AppModel& model_;
    std::function<void()> solo_;
    std::string id_;
    Look look_;
    Theme theme_;
    QString soloName_;
};

class MenuBarAppRow : public QWidget {
  public:
    MenuBarAppRow(AppModel& model, QWidget* parent = nullptr);
    void setApp(const std::string& id, RGB color, const Theme& theme);
    const std::string& id() const { return id_; }

    AppMuteButton* icon() const { return icon_; }
    VolumeTrack* track() const { return track_; }
    LevelReadout* readout() const { return readout_; }
    QLabel* note() const { return note_; }
    double opacity() const;
    // The row's note: unavailable, muted by a group, or its first group and its app note.
    static std::optional<std::pair<std::string, bool>> meta(const AppModel& model,
                                                            const std::string& id);
    // Hears only this app, or everyone again.
    void toggleSolo();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    AppModel& model_;
    std::string id_;
    Theme theme_;
    AppMuteButton* icon_;
    QLabel* name_;
    QLabel* note_;
    VolumeTrack* track_;
    LevelReadout* readout_;
    QWidget* controls_;
    QGraphicsOpacityEffect* fade_;
    QGraphicsOpacityEffect* controlsFade_;
};

// One group as a capsule: its symbol and name; a click mutes or unmutes the group.
class PanelGroupChip : public QAbstractButton {
  public:
    PanelGroupChip(AppModel& model, QWidget* parent = nullptr);
    void setGroup(const MixerGroup& group, const Theme& theme);
    const std::string& groupID() const { return group_.id; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    AppModel& model_;
    MixerGroup group_;
    Theme theme_;
};

}  // namespace ondrel
