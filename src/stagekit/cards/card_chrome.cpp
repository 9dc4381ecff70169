#include "stagekit/cards/card_chrome.h"

#include <QPainter>
#include <QPainterPath>

#include "stagekit/cards/stage_glass.h"

namespace ondrel {

CardChrome::CardChrome(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName("cardChrome");
    layout_->setContentsMargins(padX, padY, padX, padY);
    layout_->setSpacing(0);
}

void CardChrome::setContent(QWidget* content) {
    if (content_) {
        // Out of the tree at once (a control of the old card may still be running its click).
        layout_->removeWidget(content_);
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = content;
    if (content_) layout_->addWidget(content_);
}

void CardChrome::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    paintStageGlass(p, shape, true);
}

}  // namespace ondrel
