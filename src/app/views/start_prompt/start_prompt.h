#pragma once
// The invitation that fills the main window's well while nothing is sent: one large borderless
// button (a round knob with a glyph, a one-line title) over the aurora orbs. It shows what it is
// given and runs `start` on a click; it knows nothing of the model. Main thread.

#include <QAbstractButton>
#include <QString>
#include <array>
#include <functional>

#include "app/views/kit/theme.h"
#include "app/views/start_prompt/aurora_orbs.h"
#include "uikit/blur.h"
#include "uikit/motion.h"

namespace ondrel {

// What the prompt shows for a state.
struct StartPromptFace {
    enum class Mark { power, download, spinner };
    Mark mark;
    QString symbol;  // the icon's symbol name; empty for the spinner
    QString title;
    QString hint;  // the tooltip
    bool clickable;
};
StartPromptFace startPromptFace(bool needsDriver, bool installing);

class StartPrompt : public QAbstractButton {
  public:
    static constexpr double cornerRadius = 18;
    static constexpr double knobSide = 78;
    static constexpr double knobTitleGap = 18;

    StartPrompt(const Theme& theme, std::function<void()> start, QWidget* parent = nullptr);
    ~StartPrompt() override;

    void setState(bool needsDriver, bool installing);
    void setTheme(const Theme& theme);
    bool needsDriver() const { return needsDriver_; }
    // While the title changes: the one fading out, and how far the new one has come (0 … 1).
    const QString& fadingTitle() const { return previousTitle_; }
    double titleShown() const { return titleFade_.value(); }
    bool installing() const { return installing_; }
    StartPromptFace face() const { return startPromptFace(needsDriver_, installing_); }
    // The knob's current scale (1.04 while hovered and not installing) and fill opacity.
    double knobScale() const { return knobScale_.value(); }
    double knobFillOpacity() const { return hoverOpacity_.value(); }
    QRectF knobRect() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    void applyState();
    void setHovering(bool hovering);
    void animate();
    double titleWidth() const { return widthOf(text()); }
    double widthOf(const QString& title) const;
    void paintKnobAndTitle(QPainter& painter, const QRectF& knob, double titleWidth,
                           bool rtl) const;

    Theme theme_;
    std::function<void()> start_;
    AuroraTurning turning_{this};  // the orbs behind the knob
    bool needsDriver_ = false;
    bool installing_ = false;
    bool hovering_ = false;
    Spring knobScale_{0.24, 0.7};
    Spring hoverOpacity_{0.24, 0.7};
    double lastFrame_ = -1;
    double spinnerAngle_ = 0;
    CachedPicture row_;      // the knob and the title
    QString previousTitle_;  // the title fading out
    // The widths of the titles last measured: shaping a title on every turn of the orbs costs
    // as much as turning them.
    mutable std::array<std::pair<QString, double>, 2> widths_;
    Tween titleFade_{this, 1.0, 0.25};
};

}  // namespace ondrel
