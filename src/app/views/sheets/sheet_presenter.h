#pragma once
// Shows the main window's model-driven sheets on a sheet host: the equaliser while the model's
// eqTarget is set (Done, or a click on the dimming, clears it), the pairing and password cards
// while their prompts are open (the dimming never closes them; they leave when the model ends
// the prompt), and the invite card when asked (Done, Escape or the dimming close it). Main
// thread.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "app/model/observed.h"
#include "app/views/kit/theme.h"

class QWidget;

namespace ondrel {

class AppModel;

class SheetPresenter : public QObject {
  public:
    struct Host {
        std::function<void(QWidget* sheet, bool dimmingCloses, std::function<void()> dismissed)>
            present;
        std::function<void(QWidget* sheet)> dismiss;
        std::function<Theme()> theme;
        std::function<double()> room;  // the tallest a tall sheet may be
        // Puts a sheet made again in the place of the open one; without it, open sheets keep
        // the theme they were made in.
        std::function<void(QWidget* old, QWidget* sheet)> replace;
    };

    SheetPresenter(AppModel& model, Host host, QObject* parent = nullptr);
    ~SheetPresenter() override;

    // The invite card (the header's button, the add menu, the model's request).
    void showInvite();
    // Makes the open sheets again in the host's theme, each in its place; a typed password
    // stays in its field.
    void followTheme();

    QWidget* equaliser() const { return equaliser_; }
    QWidget* pairing() const { return pairing_; }
    QWidget* password() const { return password_; }
    QWidget* invite() const { return invite_; }

  private:
    void followEqualiser();
    void followPairing();
    void followPassword();
    // Presents `sheet` and forgets it (through `slot`) once the host lets it go.
    void present(QWidget* sheet, bool dimmingCloses, QPointer<QWidget>& slot,
                 std::function<void()> afterwards = {});

    AppModel& model_;
    Host host_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QPointer<QWidget> equaliser_, pairing_, password_, invite_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace ondrel
