#pragma once
// The card that invites guests: each showing has the model start the guest page server if it
// has not yet and take the link afresh from the current address; then it shows the server's
// failure, or that there is no address a phone can reach, or the join link as a QR code and as
// text with Copy, how many phones joined, and, once no one has joined for 30 s after this
// showing, what to allow in the firewall. Done (or Escape) calls `onClose`; the guest server
// keeps running. Main thread.

#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "app/model/observed.h"
#include "app/views/kit/popover_chrome.h"

class QLabel;

namespace ondrel {

class AppModel;
class GlassPill;

class InviteSheet : public PopoverChrome {
  public:
    static constexpr double width = 340;
    static constexpr double corner = 24;
    static constexpr int qrSide = 220;
    static constexpr double hintAfterSec = 30;

    InviteSheet(AppModel& model, const Theme& theme, double room, std::function<void()> onClose,
                QWidget* parent = nullptr);
    ~InviteSheet() override;

    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    // What every showing does (the show event calls it).
    void shown();
    // Reads the model and the time again (once a second while shown).
    void refresh();

    QLabel* problem() const { return problem_; }
    QLabel* qr() const { return qr_; }
    QLabel* caption() const { return caption_; }
    QLabel* link() const { return link_; }
    QLabel* count() const { return count_; }
    QLabel* hint() const { return hint_; }
    GlassPill* copyButton() const { return copy_; }
    GlassPill* doneButton() const { return done_; }

  protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    void copyLink();
    void fitLink();
    void close();

    AppModel& model_;
    Theme theme_;
    std::function<void()> onClose_;
    double openedAt_;
    bool showing_ = false;
    bool copied_ = false;
    std::optional<std::string> drawnLink_;
    QWidget* invitation_;
    QLabel* problem_;
    QLabel* qr_;
    QLabel* caption_;
    QLabel* link_;
    QLabel* count_;
    QLabel* hint_;
    GlassPill* copy_;
    GlassPill* done_;
    QTimer ticks_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
