#include "app/views/rows/suggestion_strip.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/desk_texts.h"
#include "app/views/kit/glyphs.h"
#include "app/views/kit/painted_text.h"
#include "app/views/kit/symbol_paths.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

const QColor kInk(246, 246, 248);
const QColor kTeal(120, 204, 180);

QColor ink(double opacity) {
    QColor c = kInk;
    c.setAlphaF(float(opacity));
    return c;
}

QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

QFont tracked(QFont font, double tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

constexpr int kIconWell = 36;
// The widest the add key grows for a long word: the column less its sides.
constexpr double kMostWidth = 84;

// "NEARBY", the icon well, the name and the kind; hidden from accessibility (the column
// carries the spoken label).
class SuggestionFace : public QWidget {
  public:
    SuggestionFace(const SuggestionStrip::Suggestion& s, double width, QWidget* parent)
        : QWidget(parent), s_(s), width_(width) {
        setFixedHeight(height());
    }
    static int height() { return 14 + 10 + kIconWell + 8 + 14 + 4 + 13; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double w = QWidget::width();
        double y = 0;
        // NEARBY, with a hard shadow one pixel down.
        const QFont label = tracked(Face::systemMono(10.5, Face::Weight::medium), 1.68);
        painter.setFont(label);
        const QRectF labelRect(0, y, w, 14);
        painter.setPen(black(0.6));
        painter.drawText(labelRect.translated(0, 1), Qt::AlignHCenter | Qt::AlignTop,
                         QString::fromStdString(ondrel::tr("NEARBY")));
        painter.setPen(ink(0.38));
        painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop,
                         QString::fromStdString(ondrel::tr("NEARBY")));
        y += 14 + 10;
        // The icon well.
        const QRectF well((w - kIconWell) / 2, y, kIconWell, kIconWell);
        painter.setPen(Qt::NoPen);
        painter.setBrush(black(0.28));
        painter.drawEllipse(well);
        painter.save();
        QPainterPath clip;
        clip.addEllipse(well);
        painter.setClipPath(clip);
        painter.setPen(QPen(black(0.7), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(well.adjusted(1, 2, -1, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.06f));
        painter.drawEllipse(well.translated(0, 0.5));
        painter.restore();
        if (const auto* kind = std::get_if<DeviceKind>(&s_.icon)) {
            const QRectF square(well.center().x() - 9, well.center().y() - 9, 18, 18);
            paintDeviceIcon(painter, *kind, square, ink(0.42));
        } else {
            const QRectF square(well.center().x() - 8, well.center().y() - 8, 16, 16);
            paintSymbol(painter, std::get<std::string>(s_.icon), square, ink(0.42));
        }
        y += kIconWell + 8;
        // The name, one line (a size smaller, then cut with an ellipsis, when long), and the
        // kind.
        const SuggestionStrip::ShownName name = SuggestionStrip::shownName(s_.name, width_);
        painter.setFont(name.font);
        painter.setPen(ink(0.62));
        const double nameWidth = SuggestionStrip::nameWidth(width_);
        painter.drawText(QRectF((w - nameWidth) / 2, y, nameWidth, 14),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, name.text);
        y += 14 + 4;
        const QFont kindFont = tracked(Face::systemMono(10.5), 0.63);
        painter.setFont(kindFont);
        painter.setPen(ink(0.34));
        painter.drawText(QRectF(0, y, w, 13), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         QFontMetricsF(kindFont).elidedText(s_.kind, Qt::ElideRight, w));
    }

  private:
    const SuggestionStrip::Suggestion& s_;
    double width_;
};

// The ADD key: a dot and "ADD" on a dark key that brightens under the pointer.
class AddKey : public QAbstractButton {
  public:
    explicit AddKey(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QString::fromStdString(ondrel::tr("Add")));
        setText(accessibleName());
        const double textWidth = QFontMetricsF(wordFont()).horizontalAdvance(word());
        // As wide as its word needs, within the column's room.
        setFixedSize(int(std::ceil(std::min(12 + 6 + 7 + textWidth + 12, kMostWidth))), 26 + 3);
    }
    bool hovering() const { return hovering_; }
    // The word on the key, in the interface's language.
    static QString word() { return QString::fromStdString(ondrel::tr("ADD")); }
    static QFont wordFont() { return tracked(Face::systemMono(11, Face::Weight::medium), 0.66); }
    // Where the word stands and how it is drawn there.
    QRectF wordRect() const {
        return readingRect(*this, QRectF(12 + 6 + 7, 0, width() - (12 + 6 + 7) - 10, 26));
    }
    FittedText fittedWord() const { return fitText(wordFont(), word(), wordRect().width()); }

  protected:
    void enterEvent(QEnterEvent*) override {
        hovering_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hovering_ = false;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF key = QRectF(0, isDown() ? 1 : 0, width(), 26);
        // The drop shadow, then the key.
        painter.setPen(Qt::NoPen);
        painter.setBrush(black(0.3));
        painter.drawRoundedRect(key.translated(0, 2), 6, 6);
        QLinearGradient fill(key.topLeft(), key.bottomLeft());
        fill.setColorAt(0, QColor(45, 46, 52));
        fill.setColorAt(1, QColor(30, 31, 35));
        painter.setBrush(fill);
        QColor rim = hovering_ ? kTeal : QColor(255, 255, 255);
        rim.setAlphaF(hovering_ ? 0.5f : 0.14f);
        painter.setPen(QPen(rim, 0.5));
        painter.drawRoundedRect(key.adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
        if (hasFocus()) {
            painter.setPen(QPen(kTeal, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(key.adjusted(1, 1, -1, -1), 5, 5);
        }
        // The dot with its glow, and the word.
        QColor dot = kTeal;
        dot.setAlphaF(0.5f);
        const QPointF dotCentre =
            readingRect(*this, QRectF(key.left() + 12, key.center().y(), 6, 0)).center();
        painter.setPen(Qt::NoPen);
        QColor glow = dot;
        glow.setAlphaF(0.18f);
        painter.setBrush(glow);
        painter.drawEllipse(dotCentre, 5.5, 5.5);
        painter.setBrush(dot);
        painter.drawEllipse(dotCentre, 3, 3);
        const FittedText fit = fittedWord();
        painter.setFont(fit.font);
        painter.setPen(ink(hovering_ ? 1.0 : 0.82));
        painter.drawText(wordRect().translated(0, key.top()),
                         readingAlignment(*this, Qt::AlignLeft | Qt::AlignVCenter), fit.text);
    }

  private:
    bool hovering_ = false;
};

// The parked fader and "−∞" under it; hidden from accessibility.
class ParkedFader : public QWidget {
  public:
    explicit ParkedFader(QWidget* parent) : QWidget(parent) {
        setLayoutDirection(Qt::LeftToRight);
        setMinimumHeight(40);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double readingHeight = 4 + 14 + 12;
        const double faderHeight = std::max(0.0, height() - readingHeight);
        painter.setOpacity(0.5);
        SuggestionPaint::parkedFader(painter, QRectF((width() - 70) / 2.0, 0, 70, faderHeight));
        painter.setOpacity(1);
        painter.setFont(Face::systemMono(11, Face::Weight::medium));
        painter.setPen(ink(0.28));
        painter.drawText(QRectF(0, faderHeight + 4, width(), 14), Qt::AlignCenter, Desk::db(0));
    }
};

}  // namespace

double SuggestionStrip::nameWidth(double width) {
    return std::max(0.0, width - 4);
}

SuggestionStrip::ShownName SuggestionStrip::shownName(const QString& name, double width) {
    const double frame = nameWidth(width);
    for (const double px : {11.0, 10.5, 10.0}) {
        const QFont font = Face::system(px, Face::Weight::medium);
        if (QFontMetricsF(font).horizontalAdvance(name) <= frame) return {name, font};
    }
    const QFont font = Face::system(10.0, Face::Weight::medium);
    return {QFontMetricsF(font).elidedText(name, Qt::ElideRight, frame), font};
}

namespace SuggestionPaint {

double trackHeight(double height) {
    return std::max(1.0, height - 24);
}

void parkedFader(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.translate(rect.topLeft());
    const double h = rect.height();
    paintDeskScale(painter, QRectF(0, 0, 24, h), 12);
    const double track = trackHeight(h);
    const QRectF groove(33 - 2, h / 2 - track / 2, 4, track);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.06f), 0.5));
    painter.setBrush(QColor(4, 4, 5));
    painter.drawRoundedRect(groove, 2, 2);
    // The cap at the bottom of its travel.
    const QRectF cap(33 - 18, h - 12 - 11, 36, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(0.3));
    painter.drawRoundedRect(cap.translated(0, 3), 5, 5);
    QLinearGradient fill(cap.topLeft(), cap.bottomLeft());
    fill.setColorAt(0, QColor(74, 76, 83));
    fill.setColorAt(0.44, QColor(48, 49, 55));
    fill.setColorAt(0.56, QColor(28, 29, 33));
    fill.setColorAt(1, QColor(42, 43, 48));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.14f), 0.5));
    painter.drawRoundedRect(cap.adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink(0.2));
    painter.drawRoundedRect(QRectF(cap.left() + 5, cap.center().y() - 1, cap.width() - 10, 2), 1,
                            1);
    painter.restore();
}

}  // namespace SuggestionPaint

SuggestionStrip::SuggestionStrip(Suggestion suggestion, double width, QWidget* parent)
    : QWidget(parent), suggestion_(std::move(suggestion)) {
    setFixedWidth(int(width));
    setToolTip(QString::fromStdString(ondrel::tr("Nearby, not in the mix — Add patches it in")));
    setAccessibleName(QString::fromStdString(
        trFormat("Nearby: %@, %@, not in the mix",
                 {suggestion_.name.toStdString(), suggestion_.spokenKind.toStdString()})));
    column_ = new DeskColumn(width, this);
    QVBoxLayout* column = column_->column();
    auto* face = new SuggestionFace(suggestion_, width, column_);
    column->addWidget(face);
    column->addSpacing(14);
    key_ = new AddKey(column_);
    connect(key_, &QAbstractButton::clicked, this, [this] {
        if (suggestion_.add) suggestion_.add();
    });
    column->addWidget(key_, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(new ParkedFader(column_), 1);
}

void SuggestionStrip::resizeEvent(QResizeEvent*) {
    column_->setGeometry(rect());
}

void SuggestionStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, black(0.18));
    fill.setColorAt(1, black(0.08));
    painter.fillRect(rect(), fill);
}

QSize SuggestionStrip::minimumSizeHint() const {
    return {width(), column_->minimumSizeHint().height()};
}

}  // namespace ondrel
