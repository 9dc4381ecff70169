#pragma once
// The frame of a stage card: its content padded 14 points left and right and 12 top and
// bottom, on the stage's dark glass shaped as a rounded rectangle of radius 28. A new content
// may come in with a transition: the old card fades out where it stood while the new one fades
// in, rising 6 points into place unless motion is reduced. Main thread.

#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "uikit/blur.h"
#include "uikit/motion.h"

namespace ondrel {

class CardChrome : public QWidget {
  public:
    enum class Transition { none, fade, rise };

    explicit CardChrome(QWidget* parent = nullptr);
    ~CardChrome() override;
    // Replaces the framed content (the old one is deleted); none leaves the frame empty.
    void setContent(QWidget* content, Transition transition = Transition::none);
    QWidget* content() const { return content_; }

    // The switch's progress, 0 (the old card) to 1 (the new card at rest), eased; 1 while
    // nothing moves.
    double progress() const;
    bool switching() const { return switching_; }
    // How far below its place the new card stands now, points.
    double rise() const;

    static constexpr int padX = 14;
    static constexpr int padY = 12;
    static constexpr double radius = 28;
    static constexpr double switchSeconds = 0.38;
    static constexpr double riseFrom = 6;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    class Leaving;
    void step();
    void finish();

    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    Leaving* leaving_;
    Fade fade_;
    Transition transition_ = Transition::none;
    bool switching_ = false;
    CachedPicture glass_;
};

}  // namespace ondrel
