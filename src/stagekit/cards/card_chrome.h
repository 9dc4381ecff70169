#pragma once
// The frame of a stage card: its content padded 14 points left and right and 12 top and
// bottom, on the stage's dark glass shaped as a rounded rectangle of radius 28. Main thread.

#include <QVBoxLayout>
#include <QWidget>

namespace ondrel {

class CardChrome : public QWidget {
  public:
    explicit CardChrome(QWidget* parent = nullptr);
    // Replaces the framed content (the old one is deleted); none leaves the frame empty.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    static constexpr int padX = 14;
    static constexpr int padY = 12;
    static constexpr double radius = 28;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

}  // namespace ondrel
