#include "app/views/kit/popover_chrome.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "uikit/blur.h"

namespace ondrel {

namespace {

// The thumb, laid over the scrolled content; it takes no clicks.
class Thumb : public QWidget {
  public:
    Thumb(PopoverChrome* chrome, const Theme& theme)
        : QWidget(chrome), chrome_(chrome), theme_(theme) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTheme(const Theme& theme) {
        theme_ = theme;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const PopoverGeometry g = chrome_->geometryNow();
        if (!g.overflowing || g.thumbLength <= 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme_.palette.ink.color(theme_.palette.isPaper ? 0.22 : 0.3));
        const double x = layoutDirection() == Qt::RightToLeft ? 3 : width() - 3 - 4;
        painter.drawRoundedRect(QRectF(x, g.thumbTop, 4, g.thumbLength), 2, 2);
    }

  private:
    PopoverChrome* chrome_;
    Theme theme_;
};

}  // namespace

PopoverGeometry PopoverGeometry::compute(double contentHeight, double room, double offset) {
    PopoverGeometry g{};
    g.overflowing = contentHeight > room;
    g.gutter = g.overflowing ? 9 : 0;
    g.visibleHeight = contentHeight > 0 ? std::min(contentHeight, room) : 40;
    if (!g.overflowing) return g;
    const double track = contentHeight > 0 ? std::max(g.visibleHeight - 20, 0.0) : 20;
    const double ratio = contentHeight > 0 ? g.visibleHeight / contentHeight : 1;
    const double raw = ratio < 1 ? track * ratio : track;
    g.thumbLength = std::min(std::max(raw, 26.0), track);
    const double scrollable = contentHeight - g.visibleHeight;
    const double progress = scrollable > 0 ? std::clamp(offset / scrollable, 0.0, 1.0) : 0;
    g.thumbTop = 10 + (track - g.thumbLength) * progress;
    return g;
}

PopoverChrome::PopoverChrome(const Theme& theme, double width, double room, double corner,
                             QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      width_(width),
      room_(room),
      corner_(corner),
      scroller_(new QScrollArea(this)) {
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setWidgetResizable(false);
    // The frame's own surface shows through the scrolled content.
    QPalette clear = scroller_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    scroller_->setPalette(clear);
    scroller_->viewport()->setPalette(clear);
    scroller_->viewport()->setAutoFillBackground(false);
    contentHeight_.setOnFrame([this] { layoutFrame(); });
    thumb_ = new Thumb(this, theme_);
    connect(scroller_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        update();
        thumb_->update();
    });
    layoutFrame();
}

void PopoverChrome::setContent(QWidget* content) {
    content->setAutoFillBackground(false);
    scroller_->setWidget(content);
    content->installEventFilter(this);
    remeasure();
}

QWidget* PopoverChrome::content() const {
    return scroller_->widget();
}

void PopoverChrome::remeasure() {
    QWidget* content = scroller_->widget();
    if (content == nullptr) return;
    const int w = int(width_);
    // Its natural height: what its layout asks for, or at least its minimum (a fixed height).
    int h =
        content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
    h = std::max(h, content->minimumHeight());
    // Changes of half a pixel or less are noise of the layout.
    if (h > 0 && std::abs(h - contentHeight_.target()) > 0.5) {
        // The first measurement shows at once; later ones grow or shrink the frame smoothly.
        contentHeight_.setTarget(h, contentHeight_.target() == 0 ? 0.0 : 0.22);
    }
    layoutFrame();
}

void PopoverChrome::setTheme(const Theme& theme) {
    theme_ = theme;
    static_cast<Thumb*>(thumb_)->setTheme(theme);
    update();
}

QRectF PopoverChrome::frame() const {
    const PopoverGeometry g = geometryNow();
    return QRectF(shadowRoom, shadowRoom / 2.0, width_ + g.gutter, g.visibleHeight);
}

PopoverGeometry PopoverChrome::geometryNow() const {
    return PopoverGeometry::compute(contentHeight_.value(), room_,
                                    scroller_->verticalScrollBar()->value());
}

void PopoverChrome::layoutFrame() {
    const PopoverGeometry g = geometryNow();
    const QRectF f(shadowRoom, shadowRoom / 2.0, width_ + g.gutter, g.visibleHeight);
    setFixedSize(int(f.width()) + 2 * shadowRoom,
                 int(f.height()) + shadowRoom / 2 + shadowRoom + 18);
    setContentsMargins(shadowRoom, shadowRoom / 2, shadowRoom, shadowRoom + 18);
    scroller_->setGeometry(f.toRect());
    // The gutter is on the trailing side: the left one when reading right to left.
    const int lead = layoutDirection() == Qt::RightToLeft ? int(g.gutter) : 0;
    if (QWidget* content = scroller_->widget())
        content->setGeometry(lead, 0, int(width_), int(std::max(contentHeight_.target(), 1.0)));
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, f.width(), f.height()), corner_, corner_);
    scroller_->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    thumb_->setGeometry(f.toRect());
    thumb_->raise();
    thumb_->update();
    update();
}

void PopoverChrome::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) layoutFrame();
    QWidget::changeEvent(event);
}

bool PopoverChrome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroller_->widget() && event->type() == QEvent::LayoutRequest) remeasure();
    return false;
}

void PopoverChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF f = frame();
    QPainterPath shape;
    shape.addRoundedRect(f, corner_, corner_);
    const QColor shadow =
        theme_.palette.isPaper ? RGB{42, 32, 30}.color(0.28) : QColor::fromRgbF(0, 0, 0, 0.8f);
    paintShadow(painter, shape, shadow, 28, {0, 18}, QStringLiteral("popover"));
    painter.fillPath(shape, theme_.palette.menu.color());
    paintTopHighlight(painter, f, corner_, theme_);
}

}  // namespace ondrel
