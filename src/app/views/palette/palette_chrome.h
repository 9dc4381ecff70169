#pragma once
// The small painted parts around the palette's list: the back chip that names the opened item,
// the field's clear button and the footer of key hints. Main thread.

#include <QAbstractButton>
#include <QWidget>

#include "app/views/kit/theme.h"

namespace ondrel {

// A capsule with the opened item's title and a chevron; pressing it goes back one level.
class PaletteBackChip : public QAbstractButton {
  public:
    PaletteBackChip(const Theme& theme, QWidget* parent);
    void setTheme(const Theme& theme);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Theme theme_;
};

// The circled cross at the field's end.
class PaletteClearButton : public QAbstractButton {
  public:
    PaletteClearButton(const Theme& theme, QWidget* parent);
    void setTheme(const Theme& theme);
    QSize sizeHint() const override { return {18, 18}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Theme theme_;
};

// "↑↓ move", "↩ run"/"open", "esc close"/"back", then at the far end "Ctrl+K toggle".
class PaletteFooter : public QWidget {
  public:
    PaletteFooter(const Theme& theme, QWidget* parent);
    void setTheme(const Theme& theme);
    void setState(bool opens, bool nested);
    // Each hint as "keys label".
    QStringList hints() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    struct Hint {
        QString keys, label;
    };
    std::vector<Hint> hintList() const;
    Theme theme_;
    bool opens_ = false;
    bool nested_ = false;
};

}  // namespace ondrel
