#include "app/views/kit/desk_strip.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_keys.h"
#include "app/views/kit/desk_texts.h"
#include "app/views/kit/symbol_paths.h"
#include "stagekit/face.h"
#include "uikit/blur.h"
#include "uikit/kit_accessible.h"
#include "uikit/paint_bands.h"

namespace ondrel {

namespace {

const RGB deskInk{246, 246, 248};
const RGB deskAccent{120, 204, 180};
constexpr double cardRadius = 30;

QString translate(const char* text) {
    return QCoreApplication::translate("Desk", text);
}

// Draws the column at its shown opacity and saturation.
class ColumnEffect : public QGraphicsEffect {
  public:
    explicit ColumnEffect(const DeskColumn* column) : column_(column) {
        // The cache holds each held column's picture (sharing the pixels the effect keeps, not
        // a copy): at its 10 MB default a wide desk on a dense screen would push its own
        // pictures out on every repaint and render every column afresh.
        constexpr int roomKb = 64 * 1024;
        if (QPixmapCache::cacheLimit() < roomKb) QPixmapCache::setCacheLimit(roomKb);
    }
    // The column came into view again: what it drew while out of view went unnoticed.
    void forget() { source_ = QPixmap(); }

  protected:
    void draw(QPainter* painter) override {
        const double opacity = painter->opacity() * column_->shownOpacity();
        const double amount = column_->shownSaturation();
        const bool fresh = !current(*painter);
        if (fresh) {
            source_ = sourcePixmap(Qt::LogicalCoordinates, &offset_);
            sourceImage_ = source_.toImage();
            sourceSize_ = column_->size();
        }
        painter->save();
        painter->setOpacity(1);
        painter->drawImage(offset_, shown(fresh, amount, opacity));
        painter->restore();
    }

  private:
    // Whether the column's kept picture still shows what it draws. Qt keeps the picture it
    // hands an effect in its pixmap cache and drops it there as soon as anything inside the
    // column asks to be repainted (its own fades excepted), so a kept copy that is no longer
    // shared with the cache is out of date. Rendering the column again is what a held column's
    // repaint would otherwise cost every frame. Updates made out of view are not marked, so a
    // column not in view is always rendered, and one that comes into view is forgotten.
    bool current(const QPainter& painter) const {
        return !source_.isNull() && !source_.isDetached() && column_->isVisible() &&
               column_->updatesEnabled() && sourceSize_ == column_->size() &&
               source_.devicePixelRatio() == painter.device()->devicePixelRatio();
    }

    // The column moved toward its luminance (Rec. 709 weights), keeping `amount` of its colour,
    // and laid at `opacity`, in 8-bit fixed point with the raster engine's own rounding: the
    // same pixels as drawing the greyed column at that opacity. Kept between frames: made again
    // only from a fresh picture of the column or at another amount or opacity. Laid opaque, its
    // clear pixels cost next to nothing to draw.
    const QImage& shown(bool fresh, double amount, double opacity) {
        const int keep = int(std::lround(std::clamp(amount, 0.0, 1.0) * 256));
        // As the raster engine turns a painter's opacity into a constant alpha.
        const int alpha = (int(std::lround(std::clamp(opacity, 0.0, 1.0) * 256)) * 255) >> 8;
        if (!fresh && keep == keep_ && alpha == alpha_) return shown_;
        QImage& source = sourceImage_;
        if (source.format() != QImage::Format_ARGB32_Premultiplied)
            source.convertTo(QImage::Format_ARGB32_Premultiplied);
        if (shown_.size() != source.size() || !shown_.isDetached())
            shown_ = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);
        shown_.setDevicePixelRatio(source.devicePixelRatio());
        const bool dim = alpha < 255;
        for (int y = 0; y < source.height(); ++y) {
            const auto* from = reinterpret_cast<const uint32_t*>(source.constScanLine(y));
            auto* to = reinterpret_cast<uint32_t*>(shown_.scanLine(y));
            for (int x = 0, w = source.width(); x < w; ++x) {
                const uint32_t p = from[x];
                if (p == 0) {
                    to[x] = 0;
                    continue;
                }
                const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
                const int grey = (54 * r + 183 * g + 19 * b + 128) >> 8;
                auto mix = [&](int c) { return grey + (((c - grey) * keep + 128) >> 8); };
                uint32_t q = keep >= 256 ? p
                                         : (p & 0xff000000u) | uint32_t(mix(r)) << 16 |
                                               uint32_t(mix(g)) << 8 | uint32_t(mix(b));
                if (dim) {
                    // Each channel times alpha / 255, rounded as the raster engine does.
                    auto times = [alpha](uint32_t c) {
                        const uint32_t t = c * uint32_t(alpha);
                        return (t + (t >> 8) + 0x80) >> 8;
                    };
                    q = times(q >> 24) << 24 | times((q >> 16) & 0xff) << 16 |
                        times((q >> 8) & 0xff) << 8 | times(q & 0xff);
                }
                to[x] = q;
            }
        }
        keep_ = keep;
        alpha_ = alpha;
        return shown_;
    }

    QPixmap source_;  // the column as last rendered, shared with Qt's pixmap cache while current
    QImage sourceImage_;
    QPoint offset_;
    QSize sourceSize_;
    QImage shown_;
    int keep_ = -1;
    int alpha_ = -1;
    const DeskColumn* column_;
};

}  // namespace

void paintDeskCardSurface(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cardRadius, cardRadius);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, RGB{28, 29, 34}.color());
    fill.setColorAt(0.5, RGB{19, 20, 24}.color());
    fill.setColorAt(1, RGB{14, 15, 18}.color());
    painter.fillPath(shape, fill);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.14f), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), cardRadius - 0.25,
                            cardRadius - 0.25);
    paintTopHighlight(painter, rect, cardRadius, Desk::theme());
    painter.restore();
}

DeskCard::DeskCard(double height, bool surface, QWidget* parent)
    : QWidget(parent), surface_(surface), content_(new QWidget(this)) {
    // Room around the card for its shadow (radius 15, 14 px down).
    setFixedHeight(int(height) + 2 * 20 + 14);
    setContentsMargins(20, 20, 20, 34);
}

void DeskCard::resizeEvent(QResizeEvent*) {
    const QRect inner = contentsRect();
    content_->setGeometry(inner);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, inner.width(), inner.height()), cardRadius, cardRadius);
    content_->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

void DeskCard::paintEvent(QPaintEvent* event) {
    if (!surface_) return;
    QPainter painter(this);
    // The shadow and the surface change only with the card's size: drawn once per size.
    const qreal dpr = devicePixelRatioF();
    if (drawn_.size() != size() * dpr || drawn_.devicePixelRatio() != dpr) {
        drawn_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        drawn_.setDevicePixelRatio(dpr);
        drawn_.fill(Qt::transparent);
        QPainter layer(&drawn_);
        const QRectF card = QRectF(contentsRect());
        QPainterPath shape;
        shape.addRoundedRect(card, cardRadius, cardRadius);
        paintShadow(layer, shape, QColor::fromRgbF(0, 0, 0, 0.65f), 15, {0, 14},
                    QStringLiteral("deskcard"));
        paintDeskCardSurface(layer, card);
    }
    // Only what is repainted (behind the meters, several times a second).
    paintInBands(painter, event->region(), dpr, [&](const QRect& part) {
        painter.drawImage(QPointF(part.topLeft()), drawn_,
                          QRectF(QPointF(part.topLeft()) * dpr, QSizeF(part.size()) * dpr));
    });
}

DeskColumn::DeskColumn(double width, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setFixedWidth(int(width));
    layout_->setContentsMargins(0, 12, 0, 0);
    layout_->setSpacing(0);
    layout_->setAlignment(Qt::AlignTop);
    opacity_.setOnFrame([this] { refreshEffect(); });
    saturation_.setOnFrame([this] { refreshEffect(); });
}

void DeskColumn::setOpacity(double opacity) {
    opacity_.setTarget(opacity);
    refreshEffect();
}

void DeskColumn::setDesaturated(bool desaturated) {
    saturation_.setTarget(desaturated ? 0.25 : 1.0);
    refreshEffect();
}

// A column drawn whole and in full colour paints straight onto its parent: the effect renders
// the column into a picture of its own first, which a console of many strips cannot afford on
// every frame. It comes while the column fades or loses colour, and goes once it is back.
void DeskColumn::refreshEffect() {
    const bool plain = opacity_.target() == 1 && saturation_.target() == 1 &&
                       opacity_.value() == 1 && saturation_.value() == 1;
    if (plain) {
        if (graphicsEffect() != nullptr) setGraphicsEffect(nullptr);
        return;
    }
    if (graphicsEffect() == nullptr) setGraphicsEffect(new ColumnEffect(this));
    graphicsEffect()->update();
}

void DeskColumn::showEvent(QShowEvent* event) {
    if (auto* effect = dynamic_cast<ColumnEffect*>(graphicsEffect())) effect->forget();
    QWidget::showEvent(event);
}

void DeskColumn::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) update();  // the hairline changes side
    QWidget::changeEvent(event);
}

void DeskColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The hairline sits on the trailing edge: the left one when reading right to left.
    const double x = layoutDirection() == Qt::RightToLeft ? 0 : width() - 1;
    // Qt's raster engine hands a fill taller than about a hundred rows to its thread pool, which
    // costs a one-pixel line many times its drawing (a wide console has dozens of columns): it is
    // filled in bands short enough to stay on this thread.
    constexpr int band = 64;
    for (int y = 0; y < height(); y += band) {
        painter.fillRect(QRectF(x, y, 1, std::min(band, height() - y)),
                         QColor::fromRgbF(1, 1, 1, 0.055f));
    }
}

DeskMasterStrip::DeskMasterStrip(Options options, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setFixedWidth(94 + 12 + 8);  // the strip, its trailing padding and room for the shadow
    layout_->setContentsMargins(8, 22, 12, 0);
    layout_->setSpacing(0);

    auto* title = new QLabel(translate("MASTER"), this);
    QFont titleFont = Face::system(11, Face::Weight::medium);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.98);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: rgba(246,246,248,0.94)"));
    hideFromAccessibility(title);
    layout_->addWidget(title);

    auto* name = new QLabel(this);
    name->setTextFormat(Qt::PlainText);
    name->setFont(Face::system(11));
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("color: rgba(246,246,248,0.5)"));
    name->setContentsMargins(6, 5, 6, 0);
    // One line: shrink to 70 % before eliding.
    const QString shown = Desk::macName();
    QFont nameFont = name->font();
    for (double px = 11; px >= 7.7; px -= 0.5) {
        nameFont = Face::system(px);
        if (QFontMetricsF(nameFont).horizontalAdvance(shown) <= 82) break;
    }
    name->setFont(nameFont);
    name->setText(QFontMetrics(nameFont).elidedText(shown, Qt::ElideRight, 82));
    layout_->addWidget(name);

    eq_ = new DeskKeyButton(translate("EQ"), deskAccent, QSize(62, 22), this);
    eq_->setToolTip(options.eqHelp);
    connect(eq_, &QAbstractButton::clicked, this, [open = options.openEQ] {
        if (open) open();
    });
    layout_->addSpacing(12 - 14);  // the key's widget has 14 px of room for its glow
    layout_->addWidget(eq_, 0, Qt::AlignHCenter);
    layout_->addSpacing(-14);  // and 14 px below it; the middle content follows the key itself

    DeskFader::Options fader;
    fader.color = deskAccent;
    fader.width = 80;
    fader.meters = {options.level, options.level};
    fader.label = translate("Master level");
    fader.change = options.change;
    fader_ = new DeskFader(fader, this);
    fader_->setToolTip(options.faderHelp);
    layout_->addSpacing(10);
    layout_->addWidget(fader_, 1, Qt::AlignHCenter);

    level_ = new QLabel(this);
    level_->setFont(Face::systemMono(11, Face::Weight::medium));
    level_->setAlignment(Qt::AlignCenter);
    level_->setStyleSheet(QStringLiteral("color: rgba(246,246,248,0.7)"));
    level_->setContentsMargins(0, 4, 0, 12);
    hideFromAccessibility(level_);  // the fader speaks the level
    layout_->addWidget(level_);
    setValue(0);
}

void DeskMasterStrip::setValue(double value) {
    fader_->setValue(value);
    level_->setText(Desk::db(value));
}

QString DeskMasterStrip::levelText() const {
    return level_->text();
}

void DeskMasterStrip::setEqOn(bool on) {
    eq_->setOn(on);
}

void DeskMasterStrip::setRunning(bool running) {
    fader_->setLit(running);
    fader_->setRunning(running);
}

void DeskMasterStrip::setMiddle(QWidget* middle) {
    if (middle_ != nullptr) middle_->deleteLater();
    middle_ = middle;
    layout_->insertWidget(layout_->indexOf(fader_) - 1, middle);
}

double DeskMasterStrip::shadowOffset() const {
    return layoutDirection() == Qt::RightToLeft ? 8 : -8;
}

void DeskMasterStrip::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF strip(rtl ? 12 : 8, 10, 94, height() - 10);
    QPainterPath shape;
    shape.addRoundedRect(strip.adjusted(0, 0, 0, 18), 18, 18);  // square bottom corners
    shape = shape.intersected([&] {
        QPainterPath box;
        box.addRect(strip);
        return box;
    }());
    QLinearGradient sheen(strip.topLeft(), QPointF(strip.left(), strip.center().y()));
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.045f));
    sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    // Repainted behind the master's meter several times a second: only what is asked for.
    paintInBands(painter, event->region(), devicePixelRatioF(), [&](const QRect&) {
        paintShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.7f), 12, {shadowOffset(), 0},
                    QStringLiteral("masterstrip"));
        painter.fillPath(shape, RGB{19, 20, 24}.color());
        painter.fillPath(shape, sheen);
    });
}

DeskSpread::DeskSpread(QWidget* parent) : QWidget(parent) {
    setFixedSize(74, 12 + 8 + 13 + 5 + 16 + 8);
    setToolTip(QCoreApplication::translate("Desk", "Earliest to latest output"));
    setMs(0);
}

void DeskSpread::setMs(long long ms) {
    if (ms == ms_ && !accessibleName().isEmpty()) return;
    ms_ = ms;
    setAccessibleName(QCoreApplication::translate("Desk", "Spread, %1 milliseconds").arg(ms));
    update();
}

void DeskSpread::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setLayoutDirection(Qt::LeftToRight);  // "42 ms" reads the same in every language
    const QRectF box(0, 12, 74, height() - 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f));
    painter.drawRoundedRect(box, 12, 12);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.06f), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 11.75, 11.75);

    QFont title = Face::system(10.5, Face::Weight::medium);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1.05);
    painter.setFont(title);
    painter.setPen(deskInk.color(0.5));
    painter.drawText(QRectF(0, box.top() + 8, 74, 13), Qt::AlignCenter,
                     QCoreApplication::translate("Desk", "SPREAD"));
    // Number first, unit second, left to right in every language.
    const QFont numberFont = Face::systemMono(13, Face::Weight::medium);
    const QFont unitFont = Face::systemMono(10);
    const QString number = QString::number(ms_);
    const QString unit = QCoreApplication::translate("Desk", " ms");
    const double nw = QFontMetricsF(numberFont).horizontalAdvance(number);
    const double uw = QFontMetricsF(unitFont).horizontalAdvance(unit);
    const double baseline = box.top() + 8 + 13 + 5 + QFontMetricsF(numberFont).ascent();
    const double x = (74 - nw - uw) / 2;
    painter.setFont(numberFont);
    painter.setPen(deskInk.color(1.0));
    painter.drawText(QPointF(x, baseline), number);
    painter.setFont(unitFont);
    painter.setPen(deskInk.color(0.5));
    painter.drawText(QPointF(x + nw, baseline), unit);
}

DeskAddSlot::DeskAddSlot(const QString& title, const QString& help, const char* symbol,
                         QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(title);
    setToolTip(help);
    setFixedWidth(80);
    setMinimumHeight(44 + 10 + 32);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void DeskAddSlot::setActive(bool active, bool eased) {
    const double target = active ? 1 : 0;
    if (target == engaged_.target()) return;
    engaged_.setTarget(target);
    if (!eased || !isVisible()) engaged_.finish();
}

void DeskAddSlot::hideEvent(QHideEvent* event) {
    ink_.finish();
    engaged_.finish();
    QAbstractButton::hideEvent(event);
}

void DeskAddSlot::enterEvent(QEnterEvent* event) {
    ink_.setTarget(0.86);
    QAbstractButton::enterEvent(event);
}

void DeskAddSlot::leaveEvent(QEvent* event) {
    ink_.setTarget(0.55);
    QAbstractButton::leaveEvent(event);
}

void DeskAddSlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = Face::system(11, Face::Weight::medium);
    const QFontMetricsF metrics(font);
    const QStringList lines = text().split(u'\n');
    const double textHeight = metrics.height() * lines.size();
    const double top = (height() - (44 + 10 + textHeight)) / 2;
    const QRectF circle(18, top, 44, 44);
    painter.setPen(Qt::NoPen);
    painter.setBrush(deskInk.color(0.04 + 0.08 * engaged_.value()));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(deskInk.color(0.18), 1));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor ink = deskInk.color(ink_.value());
    paintSymbol(painter, symbol_, QRectF(circle.center() - QPointF(8, 8), QSizeF(16, 16)), ink);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(0, circle.bottom() + 10, width(), textHeight),
                     Qt::AlignHCenter | Qt::AlignTop, text());
}

}  // namespace ondrel
