#include "app/views/kit/reading_start.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "stagekit/stage_words.h"

namespace ondrel {

void bringToReadingStart(QScrollArea* strip, QWidget* first) {
    if (!StageWords::rightToLeft() || strip == nullptr || first == nullptr) return;
    QTimer::singleShot(60, strip, [strip = QPointer(strip), first = QPointer(first)] {
        scrollToReadingStart(strip, first);
    });
}

void scrollToReadingStart(QScrollArea* strip, QWidget* first) {
    if (!StageWords::rightToLeft() || strip == nullptr || first == nullptr ||
        strip->widget() == nullptr)
        return;
    // The item's right edge at the viewport's right edge. Right to left, the scroll bar's value
    // counts from the strip's right end.
    const int right = first->mapTo(strip->widget(), QPoint(first->width(), 0)).x();
    const int fromRight = strip->widget()->width() - right;
    QScrollBar* bar = strip->horizontalScrollBar();
    bar->setValue(strip->isRightToLeft() ? fromRight : right - strip->viewport()->width());
}

}  // namespace ondrel
