#pragma once
// What the password, pairing and invite cards share: their plain-text labels (names from
// outside are never read as markup), the capsule text field, the Cancel-style and accent
// buttons, the small spinner, and a receiver's name as it stands inside a sentence. Main thread.

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <optional>
#include <string>

#include "app/views/kit/theme.h"

namespace ondrel {

class GlassPill;

namespace SheetParts {

double paper(const Palette& p, double light, double dark);

// A label that shows its text literally, wrapping when asked.
QLabel* label(const QFont& font, QColor ink, bool wraps, QWidget* parent);
void setInk(QLabel* label, QColor ink);

// A single-line field on a capsule (ink 0.06/0.07) with a 1-px rim (0.09/0.10), 40 px high.
QLineEdit* capsuleField(const Theme& theme, const QFont& font, const QString& placeholder,
                        QWidget* parent);

// "Cancel"-like: ink 0.86/0.74 on ink 0.075/0.09, 32 high.
GlassPill* quietPill(const Theme& theme, const QString& title, QWidget* parent);
// The accent action: accentInk on the accent at 0.16 (0.24 hovered), 32 high.
GlassPill* accentPill(const Theme& theme, const QString& title, QWidget* parent);

// The receiver's name, or the localised "receiver", between directional isolates.
std::string receiverName(const std::optional<std::string>& name);

// A card's first row: its symbol in the accent ink at `symbolSize`, then the title (15 pt
// semibold, wrapping), added to `column`. Answers the title label.
QLabel* addTitleRow(QBoxLayout& column, const Theme& theme, const char* symbol, int symbolSize,
                    QWidget* parent);

}  // namespace SheetParts

// A symbol of the icon set at a size in one colour.
class SymbolMark : public QWidget {
  public:
    SymbolMark(const char* symbol, QColor color, int size, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    const char* symbol_;
    QColor color_;
};

// A small indeterminate progress wheel; it stands still while animations are off.
class Spinner : public QWidget {
  public:
    Spinner(const Theme& theme, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    Theme theme_;
    QTimer timer_;
    int step_ = 0;
};

}  // namespace ondrel
