#include "stagekit/view/stage_shelf.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

#include "stagekit/cards/glyph_paint.h"
#include "stagekit/cards/stage_glass.h"
#include "stagekit/face.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/stage/stage_glyph.h"
#include "stagekit/stage_words.h"
#include "uikit/blur.h"

namespace ondrel {
namespace {

using namespace StageCanvas;

constexpr double disc = 32;
constexpr double itemGap = 8;
constexpr double rowGap = 7;
constexpr double captionGap = 4;
constexpr double hotSwell = 1.06;
constexpr double freshPop = 1.12;
const char* const anotherRoom = "Another room";

// A button whose looks the shelf paints: it carries the click and the accessible name.
class ShelfButton : public QAbstractButton {
  public:
    explicit ShelfButton(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {}
    // Clicks toggle through the shelf's selection, never by themselves.
    void nextCheckState() override {}
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

// An outside name set apart from the sentence around it.
QString isolated(const QString& name) {
    return QChar(0x2068) + name + QChar(0x2069);
}

}  // namespace

StageShelf::StageShelf(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(tr("Other rooms"));
    hot_.reset(1);
    fresh_.reset(1);
    relayout();
}

StageShelf::~StageShelf() {
    FrameClock::shared().unsubscribe(this);
}

void StageShelf::setSpeakers(std::vector<StageSpeaker> speakers) {
    if (speakers == speakers_) return;
    speakers_ = std::move(speakers);
    relayout();
}

void StageShelf::setSelection(std::optional<int> selection) {
    if (selection == selection_) return;
    selection_ = selection;
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setChecked(selection_ == speakers_[i].id);
    update();
}

void StageShelf::setModel(StageModel* model) {
    if (model == model_) return;
    model_ = model;
    watchModel();
    springTo();
}

void StageShelf::setStyle(const StageStyle& style) {
    if (style == style_) return;
    style_ = style;
    update();
}

void StageShelf::watchModel() {
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    if (!model_) return;
    links_ << connect(model_, &StageModel::shelfHotChanged, this, [this] {
        relayout();
        springTo();
    });
    links_ << connect(model_, &StageModel::freshChanged, this, [this] { springTo(); });
    links_ << connect(model_, &QObject::destroyed, this, [this] {
        model_ = nullptr;
        links_.clear();
    });
}

void StageShelf::springTo() {
    const bool hot = model_ && model_->shelfHot();
    const std::optional<int> fresh = model_ ? model_->fresh() : std::nullopt;
    hot_.setTarget(hot ? hotSwell : 1);
    if (fresh) {
        if (fresh != freshId_) fresh_.reset(1);
        freshId_ = fresh;
        fresh_.setTarget(freshPop);
    } else {
        fresh_.setTarget(1);
    }
    if (!Motion::animationsOn() || kitValues().reduceMotion) {
        hot_.reset(hot_.target());
        fresh_.reset(fresh_.target());
    }
    if (!hot_.settled() || !fresh_.settled()) {
        if (!FrameClock::shared().subscribed(this)) {
            lastTick_ = -1;
            FrameClock::shared().subscribe(this, [this](double now) { tick(now); });
        }
    }
    update();
}

void StageShelf::tick(double now) {
    const double step = lastTick_ < 0 ? 1.0 / 60 : std::min(now - lastTick_, 0.1);
    lastTick_ = now;
    hot_.step(step);
    fresh_.step(step);
    if (hot_.settled() && fresh_.settled()) {
        hot_.reset(hot_.target());
        fresh_.reset(fresh_.target());
        FrameClock::shared().unsubscribe(this);
    }
    update();
}

double StageShelf::pop(int id) const {
    return freshId_ == id ? fresh_.value() : 1.0;
}

QFont StageShelf::headerFont() const {
    if (StageWords::rightToLeft()) return Face::system(11, Face::Weight::medium);
    QFont font = Face::systemMono(11, Face::Weight::medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.32);
    return font;
}

QFont StageShelf::captionFont() const {
    if (StageWords::rightToLeft()) return Face::system(11, Face::Weight::medium);
    QFont font = Face::systemMono(11, Face::Weight::medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.66);
    return font;
}

QString StageShelf::header() const {
    return model_ && model_->shelfHot() ? tr("DROP TO MOVE IT OUT") : tr("OTHER ROOMS");
}

QString StageShelf::caption(const StageSpeaker& speaker) {
    if (speaker.place.zone && *speaker.place.zone != anotherRoom)
        return QString::fromStdString(*speaker.place.zone).toUpper();
    return tr("OTHER");
}

QString StageShelf::placePhrase(const StageSpeaker& speaker) {
    if (speaker.place.zone == std::optional<std::string>(anotherRoom)) return tr("in another room");
    return tr("in the %1").arg(isolated(QString::fromStdString(speaker.place.zone.value_or(""))));
}

QAbstractButton* StageShelf::button(int id) const {
    for (std::size_t i = 0; i < speakers_.size() && i < buttons_.size(); ++i)
        if (speakers_[i].id == id) return buttons_[i];
    return nullptr;
}

void StageShelf::relayout() {
    const QFontMetricsF head(headerFont());
    const QFontMetricsF cap(captionFont());
    const QSizeF headSize(head.horizontalAdvance(header()), head.height());
    const double captionHeight = cap.height();

    // The row, laid out left to right from 0; placed at the tray's trailing edge below.
    items_.clear();
    std::vector<QString> captions;
    if (speakers_.empty()) captions.push_back(tr("NONE"));
    for (const StageSpeaker& s : speakers_) captions.push_back(caption(s));
    double x = 0;
    for (const QString& text : captions) {
        const double w = std::max(disc, cap.horizontalAdvance(text));
        Item item;
        item.disc = QRectF(x + (w - disc) / 2, 0, disc, disc);
        item.caption = QRectF(x, disc + captionGap, w, captionHeight);
        items_.push_back(item);
        x += w + itemGap;
    }
    const double rowWidth = x - itemGap;
    const double rowHeight = disc + captionGap + captionHeight;
    const double width = std::max(headSize.width(), rowWidth);
    tray_ = QSizeF(width, headSize.height() + rowGap + rowHeight);
    headerRect_ = QRectF(width - headSize.width(), 0, headSize.width(), headSize.height());
    const double rowLeft = width - rowWidth;
    const double rowTop = headSize.height() + rowGap;
    row_ = QRectF(rowLeft, rowTop, rowWidth, rowHeight);
    for (Item& item : items_) {
        item.disc.translate(rowLeft, rowTop);
        item.caption.translate(rowLeft, rowTop);
    }

    // One button per speaker, over its disc and caption.
    while (buttons_.size() > speakers_.size()) {
        delete buttons_.back();
        buttons_.pop_back();
    }
    while (buttons_.size() < speakers_.size()) {
        auto* b = new ShelfButton(this);
        const std::size_t index = buttons_.size();
        connect(b, &QAbstractButton::clicked, this, [this, index] {
            if (index >= speakers_.size()) return;
            const int id = speakers_[index].id;
            const std::optional<int> next =
                selection_ == id ? std::nullopt : std::optional<int>(id);
            selection_ = next;
            for (std::size_t i = 0; i < buttons_.size(); ++i)
                buttons_[i]->setChecked(selection_ == speakers_[i].id);
            if (select_) select_(next);
            update();
        });
        b->show();
        buttons_.push_back(b);
    }
    for (std::size_t i = 0; i < speakers_.size(); ++i) {
        const StageSpeaker& s = speakers_[i];
        buttons_[i]->setAccessibleName(QString::fromStdString(s.name) + ", " + placePhrase(s));
        buttons_[i]->setChecked(selection_ == s.id);
        buttons_[i]->setGeometry(
            items_[i].disc.united(items_[i].caption).translated(margin, margin).toAlignedRect());
    }
    resize(sizeHint());
    placeAt(corner_);
    update();
}

QSize StageShelf::sizeHint() const {
    return QSizeF(tray_.width() + 2 * margin, tray_.height() + 2 * margin).toSize() + QSize(1, 1);
}

void StageShelf::placeAt(QPointF corner) {
    corner_ = corner;
    const QPoint topLeft(static_cast<int>(std::lround(corner.x() - tray_.width() - margin)),
                         static_cast<int>(std::lround(corner.y() - margin)));
    if (pos() != topLeft) move(topLeft);
    if (model_) {
        const QRectF frame = trayFrame();
        model_->shelfFrame() = {frame.x(), frame.y(), frame.width(), frame.height()};
    }
}

QRectF StageShelf::trayFrame() const {
    return QRectF(QPointF(pos()) + QPointF(margin, margin), tray_);
}

void StageShelf::wheelEvent(QWheelEvent* event) {
    event->ignore();  // the stage under the shelf zooms
}

void StageShelf::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) relayout();
    QWidget::changeEvent(event);
}

void StageShelf::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double swell = hot_.value();
    const double heat = std::clamp((swell - 1) / (hotSwell - 1), 0.0, 1.0);
    const bool hot = model_ && model_->shelfHot();
    // The tray swells about its top trailing corner.
    p.translate(margin + tray_.width(), margin);
    p.scale(swell, swell);
    p.translate(-tray_.width(), 0);

    p.setFont(headerFont());
    p.setPen(hot ? colour(style_.accent) : colour(style_.ink, 0.5));
    p.drawText(headerRect_, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, header());

    // The capsule behind the row: clear at rest, accent-washed and glowing while hot.
    const QRectF capsule = row_.adjusted(-6, -6, 6, 6);
    QPainterPath capsulePath;
    const double round = std::min(capsule.width(), capsule.height()) / 2;
    capsulePath.addRoundedRect(capsule, round, round);
    if (heat > 0) {
        const QColor glow = colour(style_.accent, 0.4 * heat);
        paintShadow(p, capsulePath, glow, 14, QPointF(0, 0),
                    QStringLiteral("stage-shelf-%1x%2-%3")
                        .arg(capsule.width())
                        .arg(capsule.height())
                        .arg(glow.rgba()));
        p.fillPath(capsulePath, colour(style_.accent, 0.14 * heat));
    }

    p.setFont(captionFont());
    const QColor captionInk = colour(style_.ink, 0.55);
    if (speakers_.empty()) {
        const Item& item = items_.front();
        QPen dashed(colour(style_.ink, 0.25), 1);
        dashed.setDashPattern({3, 3});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(item.disc.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(captionInk);
        p.drawText(item.caption, Qt::AlignCenter | Qt::TextSingleLine, tr("NONE"));
        return;
    }
    for (std::size_t i = 0; i < speakers_.size() && i < items_.size(); ++i) {
        const StageSpeaker& s = speakers_[i];
        const Item& item = items_[i];
        const QColor c = colour(style_.hue(s.hue));
        const bool selected = selection_ == s.id;
        p.save();
        const double pop = this->pop(s.id);
        const QPointF centre = item.disc.center();
        p.translate(centre);
        p.scale(pop, pop);
        p.translate(-centre);
        QPainterPath circle;
        circle.addEllipse(item.disc);
        paintStageGlass(p, circle, false,
                        behind_ ? behind_(p.transform().mapRect(item.disc)) : QImage());
        paintGlyph(p, StageGlyphs::forKind(s.kind, s.name), item.disc, 15, 1.7, c);
        if (selected) {
            QPainterPath ring;
            ring.addEllipse(item.disc.adjusted(0.6, 0.6, -0.6, -0.6));
            QPainterPathStroker stroker;
            stroker.setWidth(1.2);
            const QPainterPath stroke = stroker.createStroke(ring);
            paintShadow(p, stroke, c, 8, QPointF(0, 0),
                        QStringLiteral("stage-shelf-ring-%1").arg(c.rgba()));
            p.fillPath(stroke, c);
        }
        p.restore();
        p.setPen(captionInk);
        p.drawText(item.caption, Qt::AlignCenter | Qt::TextSingleLine, caption(s));
    }
}

}  // namespace ondrel
