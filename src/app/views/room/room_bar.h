#pragma once
// The room window's top bar (its title, the stage's status line, the plan and dome switch, Fit,
// the room switch and the measuring button) and its sidebar (the speakers of this room, of other
// rooms and the listener's seat). Both are rebuilt from the window's content on every change.
// Main thread.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/views/room/room_content.h"

class QLabel;
class QVBoxLayout;

namespace ondrel {

class StageSubtitle;

// A capsule button of the bar: an optional symbol and a title, accented or on a faint fill,
// dimmed to half while it cannot be pressed.
class BarButton : public QAbstractButton {
  public:
    BarButton(QString title, std::optional<QString> symbol, bool accent, QString help, bool enabled,
              QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::optional<QString> symbol_;
    bool accent_;
};

// "Use the room" and its knob switch; the whole label is the hit area. Checked while the room
// is on.
class RoomSwitch : public QAbstractButton {
  public:
    // `card`: the inspector's larger switch card with its line of explanation.
    RoomSwitch(bool card, QWidget* parent = nullptr);
    void setRoomOn(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return card_ ? QSize(120, 60) : sizeHint(); }
    bool hasHeightForWidth() const override { return card_; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}  // the room's state decides
    void changeEvent(QEvent* event) override;

  private:
    QString line() const;
    bool card_;
    std::optional<bool> shown_;
};

class RoomBar : public QWidget {
  public:
    static constexpr int barHeight = 52;
    // The desktop keeps its own title bar and window buttons: no clearance for them here.
    static constexpr int leading = 14;
    static constexpr int trailing = 14;

    explicit RoomBar(QWidget* parent = nullptr);
    void setContent(const RoomContent& content);

    StageSubtitle* subtitle() const { return subtitle_; }
    QAbstractButton* planButton() const { return plan_; }
    QAbstractButton* domeButton() const { return dome_; }
    QAbstractButton* fitButton() const { return fit_; }
    RoomSwitch* roomSwitch() const { return switch_; }
    QAbstractButton* measureButton() const { return measure_; }
    QLabel* title() const { return title_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    RoomContent content_;
    QLabel* title_;
    StageSubtitle* subtitle_;
    QAbstractButton* plan_;
    QAbstractButton* dome_;
    QAbstractButton* fit_;
    RoomSwitch* switch_;
    QAbstractButton* measure_;
};

// One entry of the sidebar: a dot, the name (shortened in the middle) and a line under it.
class RoomEntry : public QAbstractButton {
  public:
    RoomEntry(QString name, QString meta, QColor dot, bool on, QWidget* parent = nullptr);
    const QString& meta() const { return meta_; }
    void setMeta(const QString& meta);
    QColor dot() const { return dot_; }
    bool on() const { return isChecked(); }
    QSize sizeHint() const override { return {180, 42}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    QString meta_;
    QColor dot_;
    bool hover_ = false;
};

class RoomSidebar : public QWidget {
  public:
    static constexpr int sidebarWidth = 200;

    explicit RoomSidebar(QWidget* parent = nullptr);
    void setContent(const RoomContent& content);
    // Selects an id, or clears the selection when it already holds it.
    static std::optional<int> picked(std::optional<int> selection, int id);
    // "Facing front", "Turned 17° right", "Turned 1° left".
    static QString seatMeta(double faceRadians);
    // The sidebar's texts top to bottom (headings, names, notes), for tests.
    QList<RoomEntry*> entries() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    // One line of the list: a heading, a note or an entry.
    struct Line {
        enum class Kind { heading, note, entry } kind;
        QString text;
        QString meta;
        QColor dot;
        int id = 0;
        bool operator==(const Line&) const = default;
    };
    void build(const std::vector<Line>& lines, const RoomContent& content);

    QVBoxLayout* list_;
    std::vector<Line> lines_;
    std::optional<int> selection_;
    bool built_ = false;
};

}  // namespace ondrel
