#pragma once
// A one-line plain-text label that lays its text out once and then lays the picture again:
// shaping a text anew on every paint is most of what repainting many small labels costs. Its
// colour is given in place of a style sheet's. Main thread.

#include <QColor>
#include <QLabel>
#include <QString>

#include "uikit/blur.h"

namespace ondrel {

class LineLabel : public QLabel {
  public:
    explicit LineLabel(const QString& text = {}, QWidget* parent = nullptr);
    explicit LineLabel(QWidget* parent) : LineLabel(QString(), parent) {}
    // The text's colour.
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

  private:
    CachedPicture picture_;
    QByteArray fontKey_;
};

// The key of a picture that shows `text` (with the plain values that also change it).
template <typename... T>
QByteArray textPictureKey(const QString& text, const T&... values) {
    QByteArray key = pictureKey(values...);
    key.append(reinterpret_cast<const char*>(text.constData()), text.size() * qsizetype(2));
    return key;
}

}  // namespace ondrel
