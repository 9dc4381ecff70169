#pragma once
// An entry of the add menu whose output name is longer than the menu gives it: the glyph, the
// name as a marquee (it slides to its end and back while the entry is the menu's chosen one,
// by the pointer or by the arrow keys) and the output's kind. The menu keeps the keys: arrows
// move onto and off it, Return chooses it, Escape closes; a click chooses it too. Main thread.

#include <QIcon>
#include <QWidgetAction>

class QMenu;

namespace ondrel {

class MarqueeText;

class AddMenuEntry : public QWidgetAction {
  public:
    // Adds itself to `menu`; `name` verbatim (never markup).
    AddMenuEntry(QMenu* menu, const QIcon& glyph, const QString& name, const QString& kind);

    MarqueeText* marquee() const { return marquee_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();

    QMenu* menu_;
    QWidget* row_;
    MarqueeText* marquee_;
};

}  // namespace ondrel
