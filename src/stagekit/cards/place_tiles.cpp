#include "stagekit/cards/place_tiles.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>
#include <cmath>
#include <optional>

#include "stagekit/cards/card_parts.h"
#include "stagekit/cards/glyph_paint.h"
#include "stagekit/face.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/stage/svg_path.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

namespace ondrel {

using namespace StageCanvas;

namespace {
QString said(const char* text) {
    return QCoreApplication::translate("PlaceTiles", text);
}
}  // namespace

class PlaceTile : public QWidget, public Adjustable {
  public:
    PlaceTile(PlaceTiles* owner, int index) : QWidget(owner), owner_(owner), index_(index) {
        static const char* const names[] = {"directionTile", "distanceTile", "heightTile"};
        setObjectName(names[index]);
        setMinimumSize(84, 84);
        installKitAccessibility();
        refresh();
    }
    void refresh() {
        static const char* const labels[] = {"Direction", "Distance", "Height"};
        setAccessibleName(said(labels[index_]));
        const bool locked = index_ == 1 && owner_->measured();
        setToolTip(locked        ? said("Measured from your seat")
                   : index_ == 0 ? said("Drag round to turn it")
                   : index_ == 1 ? said("Drag sideways, nearer or farther")
                                 : said("Drag up or down"));
        setAccessibleDescription(locked ? said("Measured from your seat")
                                        : said("Swipe up or down to change"));
        // Repainted only when what this tile draws moved: a speaker dragged round the seat
        // leaves its height tile as it was.
        const SoundStage::Polar p = SoundStage::polar(owner_->at(), owner_->seat());
        const std::array<double, 4> drawn =
            index_ == 0   ? std::array<double, 4>{p.bearing, owner_->widthDeg(), 0, 0}
            : index_ == 1 ? std::array<double, 4>{p.dist, locked ? 1.0 : 0.0, 0, 0}
                          : std::array<double, 4>{p.up, owner_->at().z, 0, 0};
        if (drawn == drawn_) return;
        drawn_ = drawn;
        if (kitValues().largerType) fitHeight();
        update();
    }
    QString word() const {
        const SoundStage::Polar p = SoundStage::polar(owner_->at(), owner_->seat());
        const std::string w = index_ == 0   ? SoundStage::whereWord(p.bearing * 180 / M_PI)
                              : index_ == 1 ? SoundStage::farWord(p.dist)
                                            : SoundStage::highWord(p.up, owner_->at().z);
        return QString::fromStdString(w);
    }
    // The tile being dragged lights up, easing in and out over 0.25 s.
    void light(bool on) { lit_.setTarget(on ? 1 : 0); }
    double lit() const { return lit_.value(); }
    QString spokenValue() const override { return word(); }
    QStringList wordLines() const;
    static QFont wordFont();
    void fitHeight();
    void increment() override { owner_->adjust(index_, 1); }
    void decrement() override { owner_->adjust(index_, -1); }
    // The drawing's area: 40 × 40 (the ruler 72 × 40) centred above the word line.
    QRectF art() const {
        const double w = index_ == 1 ? 72 : 40;
        return {width() / 2.0 - w / 2, 8, w, 40};
    }

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        press_ = e->position();
        report(e->position());
    }
    void mouseMoveEvent(QMouseEvent* e) override { report(e->position()); }
    void mouseReleaseEvent(QMouseEvent*) override { owner_->dragEnded(); }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (kitValues().largerType) fitHeight();
    }
    void paintEvent(QPaintEvent*) override;

  private:
    void report(QPointF at) { owner_->dragged(index_, at - art().center(), at - press_); }
    void dot(QPainter& p, QPointF at) const;

    PlaceTiles* owner_;
    int index_;
    QPointF press_;
    Tween lit_{this, 0, 0.25};
    std::optional<std::array<double, 4>> drawn_;
};

void PlaceTile::dot(QPainter& p, QPointF at) const {
    const QColor c = colour(owner_->colour());
    QRadialGradient glow(at, 4.6 + 3);
    QColor soft = c;
    soft.setAlphaF(0.5f);
    glow.setColorAt(0.5, soft);
    glow.setColorAt(1, QColor(Qt::transparent));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(at, 7.6, 7.6);
    p.setBrush(c);
    p.drawEllipse(at, 4.6, 4.6);
}

void PlaceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StageStyle& style = StageStyle::ondrel();
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
    p.fillPath(back, QColor::fromRgbF(1, 1, 1, static_cast<float>(0.055 + 0.045 * lit_.value())));
    p.strokePath(back, pen(QColor::fromRgbF(1, 1, 1, 0.08f), 0.5));
    const SoundStage::Polar polar = SoundStage::polar(owner_->at(), owner_->seat());
    const QRectF a = art();
    const double cx = a.center().x(), cy = a.center().y();
    const QColor ink = colour(style.ink);
    const QColor mine = colour(owner_->colour());
    p.setBrush(Qt::NoBrush);
    if (index_ == 0) {
        const double b = polar.bearing, w = owner_->widthDeg() * M_PI / 180;
        p.setPen(pen(colour(style.ink, 0.16), 1.2));
        p.drawEllipse(QPointF(cx, cy), 17, 17);
        QPolygonF arc;
        for (int k = 0; k <= 24; ++k) {
            const double t = -w + 2 * w * k / 24;
            arc << QPointF(cx + 17 * std::sin(t), cy - 17 * std::cos(t));
        }
        p.setPen(pen(colour(style.ink, 0.34), 2.2, Qt::RoundCap));
        p.drawPolyline(arc);
        QColor needle = mine;
        needle.setAlphaF(0.55f);
        p.setPen(pen(needle, 1.4, Qt::RoundCap));
        p.drawLine(QPointF(cx, cy),
                   QPointF(cx + 0.78 * 17 * std::sin(b), cy - 0.78 * 17 * std::cos(b)));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(cx, cy), 3.2, 3.2);
        dot(p, {cx + 17 * std::sin(b), cy - 17 * std::cos(b)});
    } else if (index_ == 1) {
        const double x0 = a.left() + 4;
        const double m = std::min(polar.dist / 6 * 64, 64.0);
        p.setPen(pen(colour(style.ink, 0.16), 1.2, Qt::RoundCap));
        p.drawLine(QPointF(x0, cy), QPointF(x0 + 64, cy));
        p.setPen(pen(colour(style.ink, 0.22), 1));
        for (int k = 1; k <= 5; ++k)
            p.drawLine(QPointF(x0 + 64.0 * k / 6, cy - 3), QPointF(x0 + 64.0 * k / 6, cy + 3));
        QColor fill = mine;
        fill.setAlphaF(0.6f);
        p.setPen(pen(fill, 2.2, Qt::RoundCap));
        p.drawLine(QPointF(x0, cy), QPointF(x0 + (std::isfinite(m) ? m : 0), cy));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(x0, cy), 3.2, 3.2);
        dot(p, {x0 + (std::isfinite(m) ? m : 0), cy});
        if (owner_->measured())
            paintGlyph(p, StageGlyph::lock, QRectF(width() - 8 - 11, 7, 11, 11), 11, 1.8,
                       colour(style.accent));
    } else {
        const auto level = [&](double z) {
            return z >= 0 ? cy + 18 - std::min(z, 2.6) / 2.6 * 36 : cy + 18;
        };
        const double e = level(owner_->seat().z), s = level(owner_->at().z), f = cy + 18;
        p.setPen(pen(colour(style.ink, 0.2), 1.2));
        p.drawLine(QPointF(cx - 17, f), QPointF(cx + 17, f));
        QPen ear = pen(colour(style.ink, 0.22), 1);
        dash(ear, 1.5, 2.5);
        p.setPen(ear);
        p.drawLine(QPointF(cx - 17, e), QPointF(cx + 17, e));
        static const QPainterPath torso =
            StageCanvas::path(SvgPath::parse("M-12.5 18c0-6 2.4-9.6 5.5-9.6s5.5 3.6 5.5 9.6"));
        p.fillPath(torso.translated(cx, e + 4.4 - 8.4), colour(style.ink, 0.55));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(cx - 7, e), 3.6, 3.6);
        QColor stand = mine;
        stand.setAlphaF(0.55f);
        QPen standPen = pen(stand, 1.4);
        dash(standPen, 2, 2);
        p.setPen(standPen);
        p.drawLine(QPointF(cx + 9, f), QPointF(cx + 9, s));
        dot(p, {cx + 9, s});
    }
    const QFont font = wordFont();
    // One line cut at its end; with larger type up to three, the tile growing to hold them.
    const QStringList lines = wordLines();
    const double spacing = QFontMetricsF(font).lineSpacing();
    for (int i = 0; i < lines.size(); ++i)
        text(p, lines[i], {width() / 2.0, a.bottom() + 7 + 8 + spacing * i}, 0.5, 0.5, 0, font,
             ink);
}

QFont PlaceTile::wordFont() {
    QFont font = Face::system(12.5, Face::Weight::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.125);
    return font;
}

QStringList PlaceTile::wordLines() const {
    return laidLines(word(), wordFont(), width() - 12, 3);
}

void PlaceTile::fitHeight() {
    const int extra = static_cast<int>(
        std::ceil((wordLines().size() - 1) * QFontMetricsF(wordFont()).lineSpacing()));
    setMinimumHeight(84 + extra);
}

PlaceTiles::PlaceTiles(Point3 at, Seat seat, double widthDeg, std::optional<double> measured,
                       StageRgb colour, std::function<void(const Point3&)> move, QWidget* parent)
    : QWidget(parent),
      at_(at),
      seat_(seat),
      widthDeg_(widthDeg),
      measured_(measured),
      colour_(colour),
      move_(std::move(move)) {
    setObjectName("placeTiles");
    setLayoutDirection(Qt::LeftToRight);  // physical left and right, whatever the language
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (int i = 0; i < 3; ++i) row->addWidget(tiles_[i] = new PlaceTile(this, i));
}

void PlaceTiles::setAt(const Point3& at) {
    at_ = at;
    for (PlaceTile* t : tiles_) t->refresh();
}

void PlaceTiles::dragged(int index, QPointF fromCentre, QPointF translation) {
    if (index == 0) {
        hot_ = 0;
        move_(PlaceRules::direction(fromCentre.x(), fromCentre.y(), at_, seat_));
    } else {
        if (index == 1 && measured_) return;
        hot_ = index;
        if (!start_) start_ = SoundStage::polar(at_, seat_);
        const auto p = index == 1 ? PlaceRules::distance(*start_, translation.x(), false, seat_)
                                  : PlaceRules::height(*start_, translation.y(), measured(), seat_);
        if (p) move_(*p);
    }
    for (int i = 0; i < 3; ++i) tiles_[i]->light(hot_ == i);
}

void PlaceTiles::dragEnded() {
    start_.reset();
    hot_.reset();
    for (PlaceTile* t : tiles_) t->light(false);
}

double PlaceTiles::highlight(int index) const {
    return tiles_[index]->lit();
}

void PlaceTiles::adjust(int index, int step) {
    const PlaceRules::Tile tile = index == 0   ? PlaceRules::Tile::direction
                                  : index == 1 ? PlaceRules::Tile::distance
                                               : PlaceRules::Tile::height;
    if (const auto p = PlaceRules::adjust(tile, step, at_, measured(), seat_)) move_(*p);
}

}  // namespace ondrel

namespace ondrel {

QWidget* PlaceTiles::tile(int index) const {
    return tiles_[index];
}

}  // namespace ondrel
