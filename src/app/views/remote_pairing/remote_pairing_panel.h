#pragma once
// The small floating panel that shows a pairing code and the asking phone's name, with Cancel.
// It stands above other windows without taking focus from the application the user is in, on
// the screen under the pointer; a click focuses it (then Escape cancels). It uses the desktop's
// own palette and fonts, never the application's theme. The digits always read left to right,
// as on the phone. Dragging its background moves it. On Wayland, which places windows itself
// and keeps none above the others for an application, it is a plain window that asks to be
// activated when a phone asks. Main thread.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/remote/pairing_code_showing.h"

class QFont;
class QLabel;
class QString;

namespace ondrel {

class RemotePairingPanel final : public PairingCodeShowing {
  public:
    static constexpr int width = 340;
    static constexpr int height = 250;
    // The title's room: the panel less its padding, two lines.
    static constexpr int titleWidth = width - 2 * 24;
    static constexpr int titleLines = 2;

    // "<name> wants to pair" as the panel shows it in `font`: the name cut with "…" when the
    // sentence would not fit in two lines.
    static QString titleFor(const QString& phoneName, const QFont& font);

    RemotePairingPanel();
    ~RemotePairingPanel() override;

    void show(const std::string& code, const std::string& phoneName,
              std::function<void()> onCancel) override;
    void hide() override;

    // The window while a code is on screen (tests look at it).
    QWidget* window() const { return panel_.get(); }

  private:
    void cancel();

    std::unique_ptr<QWidget> panel_;
    std::function<void()> onCancel_;
};

}  // namespace ondrel
