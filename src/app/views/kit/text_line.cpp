#include "app/views/kit/text_line.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace ondrel {

LineLabel::LineLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

void LineLabel::setColor(const QColor& color) {
    QPalette palette = this->palette();
    if (palette.color(QPalette::WindowText) == color) return;
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

// Drawn as a plain label draws its text, into a picture kept while the text, font, colour and
// size stay.
void LineLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    const QString shown = text();
    const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) |
                      (shown.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    const QRgb ink = option.palette.color(foregroundRole()).rgba();
    if (fontKey_.isEmpty()) fontKey_ = font().key().toUtf8();
    QByteArray key = textPictureKey(shown, ink, area, flags);
    key.append(fontKey_);
    picture_.paint(painter, size(), key, [&](QPainter& p) {
        style()->drawItemText(&p, area, flags, option.palette, isEnabled(), shown,
                              foregroundRole());
    });
}

}  // namespace ondrel

namespace ondrel {

void LineLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) fontKey_.clear();
    QLabel::changeEvent(event);
}

}  // namespace ondrel
