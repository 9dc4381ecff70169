#pragma once
// The small "i" beside a web browser's row in the tray panel: a click (or Return) opens a note
// saying why every tab of the browser shares one slider. Clicking outside the note closes it.
// Main thread.

#include <QAbstractButton>
#include <QPointer>
#include <string>

#include "app/views/kit/theme.h"

namespace ondrel {

class HoverFill;

class BrowserInfoButton : public QAbstractButton {
  public:
    BrowserInfoButton(const Theme& theme, double size, QWidget* parent = nullptr);
    ~BrowserInfoButton() override;
    // The browser's shown name, and the panel's colours.
    void setBrowser(const std::string& name, const Theme& theme);
    bool isOpen() const;
    void setOpen(bool open);
    // The open note, or none.
    QWidget* note() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    Theme theme_;
    std::string name_;
    HoverFill* hover_;
    QPointer<QWidget> note_;
};

}  // namespace ondrel
