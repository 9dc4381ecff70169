#pragma once
// The settings card's building blocks: the row (a title and detail beside a control, at least
// 56 high, growing when its texts wrap), the segmented switch (a capsule track of segments, or
// a grid of cells, the chosen one raised) and the capsule text field. Main thread.

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/views/kit/theme.h"

class QLabel;

namespace ondrel {

// A colour of the theme's ink: `paper` on the light palette, `dark` on the dark one.
QColor settingsInk(const Theme& theme, double paper, double dark);

class SettingRow : public QWidget {
  public:
    static constexpr int minimumHeight = 56;
    // The property every row carries, so that a card can find its rows among its widgets.
    static constexpr const char* mark = "settingRow";
    SettingRow(const Theme& theme, const QString& title, const QString& detail, QWidget* control,
               QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    QWidget* control() const { return control_; }

  private:
    QLabel* title_;
    QLabel* detail_;
    QWidget* control_;
};

class SegmentSwitch : public QWidget {
  public:
    struct Segment {
        QString title;
        QString symbol;  // empty: text only
        QString tooltip;
    };
    struct Look {
        double height = 30;       // of one segment
        double sidePadding = 15;  // each side of a segment's label (rows only)
        int columns = 0;          // 0: one row at the natural width; else a grid this wide
    };

    SegmentSwitch(const Theme& theme, std::vector<Segment> segments, Look look,
                  std::function<void(int)> choose, QWidget* parent = nullptr);
    void setTheme(const Theme& theme);
    void setSelected(std::optional<int> index);
    std::optional<int> selected() const { return selected_; }
    int count() const { return int(segments_.size()); }
    // The segment's rectangle in the widget.
    QRectF segmentRect(int index) const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return look_.columns > 0; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

  private:
    double segmentWidth(int index) const;
    int rows() const;
    Theme theme_;
    std::vector<Segment> segments_;
    Look look_;
    std::function<void(int)> choose_;
    std::optional<int> selected_;
};

// The driver-name field: monospaced, 186 × 32, in a capsule with a hairline edge.
class CapsuleField : public QLineEdit {
  public:
    CapsuleField(const Theme& theme, QWidget* parent = nullptr);
    void setTheme(const Theme& theme);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Theme theme_;
};

}  // namespace ondrel
