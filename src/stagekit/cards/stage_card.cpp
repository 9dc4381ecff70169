#include "stagekit/cards/stage_card.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "remotekit/stage/sound_stage.h"
#include "stagekit/cards/card_chrome.h"
#include "stagekit/cards/card_parts.h"
#include "stagekit/cards/glyph_paint.h"
#include "stagekit/cards/speaker_card.h"
#include "stagekit/face.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/scene/stage_inputs.h"
#include "stagekit/stage/stage_geometry.h"
#include "stagekit/stage/stage_mix.h"
#include "stagekit/stage_words.h"

namespace ondrel {

using namespace StageCanvas;
using std::numbers::pi;

namespace {

QString said(const char* text, const char* comment = nullptr) {
    return QCoreApplication::translate("StageCards", text, comment);
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

double roundTenth(double v) {
    return std::round(v * 10) / 10;
}

void dim(QWidget* widget, double opacity) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

QLabel* caption(const QString& words, const QFont& font, const QColor& ink, QWidget* parent) {
    auto* label = new QLabel(words, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    return label;
}

QWidget* row(QWidget* parent, int spacing, QBoxLayout** layout, int minHeight = 0) {
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    if (minHeight) w->setMinimumHeight(minHeight);
    *layout = l;
    return w;
}

QVBoxLayout* column(QWidget* w) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

}  // namespace

// ---- focus slider ---------------------------------------------------------------------------

QPainterPath taperPath(const QRectF& r, double lean) {
    QPainterPath path;
    const double h = r.height();
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right(), r.top() + lean * h);
    path.lineTo(r.right(), r.bottom() - lean * h);
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    return path;
}

FocusSlider::FocusSlider(double value, StageStyle style, std::function<void(double)> change,
                         std::function<void()> end, QWidget* parent)
    : QWidget(parent),
      value_(value),
      style_(std::move(style)),
      change_(std::move(change)),
      end_(std::move(end)) {
    installKitAccessibility();
    setObjectName("focusSlider");
    setAccessibleName(said("Spread to Focus"));
    setLayoutDirection(Qt::LeftToRight);
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FocusSlider::setValue(double value) {
    value_ = value;
    update();
}

double FocusSlider::valueAt(double x) const {
    const double w = width() <= 1 ? 1 : width();
    return std::clamp(x / w, 0.0, 1.0);
}

QString FocusSlider::spokenValue() const {
    return said("%1 percent focus").arg(static_cast<long long>(std::round(value_ * 100)));
}

void FocusSlider::step(double by) {
    const double v = std::clamp(value_ + by, 0.0, 1.0);
    if (change_) change_(v);
    if (end_) end_();
}

void FocusSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), mid = height() / 2.0;
    const double x = w * value_;
    p.fillPath(taperPath(QRectF(0, mid - 6, w, 12), 0.42), QColor::fromRgbF(1, 1, 1, 0.12f));
    if (x > 0) {
        QLinearGradient fill(0, 0, std::max(x, 1.0), 0);
        fill.setColorAt(0, colour(style_.left, 0.55));
        fill.setColorAt(0.5, QColor::fromRgbF(1, 243 / 255.0, 230 / 255.0, 0.75));
        fill.setColorAt(1, colour(style_.right, 0.55));
        p.fillPath(taperPath(QRectF(0, mid - 6, x, 12), value_ * 0.42), fill);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.5));
    p.drawEllipse(QPointF(x, mid + 2), 11.5, 11.5);
    p.setBrush(colour(style_.ink));
    p.drawEllipse(QPointF(x, mid), 11, 11);
}

void FocusSlider::mousePressEvent(QMouseEvent* event) {
    if (change_) change_(valueAt(event->position().x()));
}

void FocusSlider::mouseMoveEvent(QMouseEvent* event) {
    if (change_) change_(valueAt(event->position().x()));
}

void FocusSlider::mouseReleaseEvent(QMouseEvent*) {
    if (end_) end_();
}

// ---- stage settings -------------------------------------------------------------------------

QString StageSettingsCard::headMeta(const RoomState& room) {
    const auto wide = static_cast<long long>(std::trunc(2 * room.stageWidthDeg));
    return said("%1° wide · %2").arg(QString::number(wide), qs(StageGeometry::facing(room.seat)));
}

StageSettingsCard::StageSettingsCard(const StageCardInputs& in, QWidget* parent)
    : QWidget(parent), room_(in.room), model_(in.model), actions_(in.actions) {
    setObjectName("stageSettingsCard");
    QVBoxLayout* col = column(this);
    const StageStyle& style = in.style;
    // The chip: the left channel's colour and the right's, blended, at 0.34.
    const StageRgb l = style.left, r = style.right;
    head_ = new CardHead(
        QColor((l.r + r.r) / 2, (l.g + r.g) / 2, (l.b + r.b) / 2, static_cast<int>(0.34 * 255)),
        StageGlyph::stage, colour(style.ink), said("Stereo stage"), headMeta(room_));
    head_->setGlyphSize(18, 1.7);
    col->addWidget(head_);
    col->addSpacing(10);

    QBoxLayout* sliderLayout;
    QWidget* sliderRow = row(this, 10, &sliderLayout, 30);
    sliderRow->setObjectName("focusRow");
    sliderRow->setLayoutDirection(Qt::LeftToRight);
    const QFont font = Face::system(11.5, Face::Weight::medium);
    QLabel* spread = caption(said("Spread"), font, colour(style.ink, 0.58), sliderRow);
    spread->setMinimumWidth(40);
    spread->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* focus = caption(said("Focus"), font, colour(style.ink, 0.58), sliderRow);
    focus->setMinimumWidth(40);
    focus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    std::weak_ptr<StageActions> weak = actions_;
    slider_ = new FocusSlider(
        room_.focus, style,
        [this, weak](double v) {
            dragged_ = v;
            slider_->setValue(v);
            if (auto a = weak.lock()) a->setStage(room_.stageWidthDeg, v);
        },
        [this] {
            dragged_.reset();
            slider_->setValue(room_.focus);
        },
        sliderRow);
    sliderLayout->addWidget(spread);
    sliderLayout->addWidget(slider_, 1);
    sliderLayout->addWidget(focus);
    col->addWidget(sliderRow);
    col->addSpacing(10);

    buttons_ = new QWidget(this);
    buttons_->setObjectName("stageButtons");
    buttons_->installEventFilter(this);
    // The row takes the card's width, narrower than the two buttons side by side if need be:
    // then they stack.
    buttons_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    buttonRow_ = new QBoxLayout(QBoxLayout::LeftToRight, buttons_);
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(7);
    StageModel* model = model_;
    fly_ = makeBigButton(said("Fly a sound"), [this, model, weak] {
        if (auto a = weak.lock(); a && model) model->startFly(room_.seat, *a);
    });
    fly_->setObjectName("flyButton");
    fly_->setGlyph(StageGlyph::fly);
    fly_->setFit(true);
    const bool canRange = actions_ && actions_->canRange();
    measure_ = makeBigButton(
        canRange ? said("Measure from your seat") : said("Measure on the iPhone"), [weak] {
            if (auto a = weak.lock(); a && a->canRange()) a->startRange();
        });
    measure_->setObjectName("measureButton");
    measure_->setGlyph(StageGlyph::mic);
    measure_->setAccent(canRange);
    measure_->setEnabled(canRange);
    if (!canRange) {
        measure_->setToolTip(
            said("Measure from the iPhone remote. Its microphone listens from your seat."));
        dim(measure_, 0.45);
    }
    buttonRow_->addWidget(fly_);
    buttonRow_->addWidget(measure_, 1);
    col->addWidget(buttons_);
    setRoom(room_);
}

void StageSettingsCard::setRoom(const RoomState& room) {
    room_ = room;
    head_->setMeta(headMeta(room_));
    if (!dragged_) slider_->setValue(room_.focus);
    // A test sound needs the room: while it is off the fly button cannot be pressed.
    fly_->setEnabled(room_.enabled);
    if (!room_.enabled && !fly_->graphicsEffect()) dim(fly_, 0.45);
    if (room_.enabled && fly_->graphicsEffect()) fly_->setGraphicsEffect(nullptr);
}

void StageSettingsCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

bool StageSettingsCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buttons_ && event->type() == QEvent::Resize) placeButtons();
    return QWidget::eventFilter(watched, event);
}

void StageSettingsCard::placeButtons() {
    const int together = fly_->sizeHint().width() + 7 + measure_->sizeHint().width();
    const bool stack = buttons_->width() > 0 && buttons_->width() < together;
    if (stack == stacked_) return;
    stacked_ = stack;
    buttonRow_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// ---- fly card -------------------------------------------------------------------------------

namespace {

class FlyTile : public QWidget {
  public:
    FlyTile(const StageSpeaker& speaker, double gain, StageRgb hue, const StageStyle& style,
            QWidget* parent)
        : QWidget(parent), speaker_(speaker), hue_(hue), style_(style) {
        setObjectName("flyTile");
        setAccessibleName(qs(speaker.name));
        setGain(gain);
        // The tiles share the row: 72 points wide while there is room, narrower together.
        setFixedHeight(60);
        setMaximumWidth(72);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {72, 60}; }
    QSize minimumSizeHint() const override { return {0, 60}; }
    void setGain(double gain) {
        gain_ = gain;
        setAccessibleDescription(said("%1 dB").arg(qs(StageMix::dbText(gain))));
        update();
    }
    int id() const { return speaker_.id; }
    FlyCard::TileFit fit() const { return FlyCard::fitTile(width(), style_); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath back;
        back.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(back, QColor::fromRgbF(1, 1, 1, 0.045f));
        const FlyCard::TileFit f = fit();
        const QRectF inner = QRectF(rect()).adjusted(f.margin, 9, -f.margin, -10);
        const QColor c = colour(hue_);
        const QString db = qs(StageMix::dbText(gain_));
        QFont mono = monoFont(style_, 11 * f.scale, Face::Weight::medium);
        if (f.stacked) {
            // Too narrow for the reading beside the glyph: it goes under it.
            paintGlyph(p, StageGlyphs::forKind(speaker_.kind, speaker_.name),
                       QRectF(inner.center().x() - 8, inner.top(), 16, 18), 14, 1.7, c);
            text(p, db, {inner.center().x(), inner.top() + 25}, 0.5, 0.5, 0, mono,
                 colour(style_.ink, 0.78));
        } else {
            paintGlyph(p, StageGlyphs::forKind(speaker_.kind, speaker_.name),
                       QRectF(inner.left(), inner.top(), 16, 18), 14, 1.7, c);
            text(p, db, {inner.right(), inner.top() + 9}, 1, 0.5, 0, mono,
                 colour(style_.ink, 0.78));
        }
        const QRectF bar(inner.left(), inner.bottom() - 4, inner.width(), 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.08f));
        p.drawRoundedRect(bar, 2, 2);
        const double w = std::clamp(gain_, 0.0, 1.0) * bar.width();
        if (w > 0) {
            QColor glow = c;
            glow.setAlphaF(0.3f);
            p.setBrush(glow);
            p.drawRoundedRect(QRectF(bar.left(), bar.top() - 1.5, w, 7), 3.5, 3.5);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(bar.left(), bar.top(), w, 4), 2, 2);
        }
    }

  private:
    StageSpeaker speaker_;
    StageRgb hue_;
    StageStyle style_;
    double gain_ = 0;
};

std::map<int, double> gainsFor(const StageCardInputs& in) {
    if (!in.model) return {};
    const StageModel::Puck puck = in.model->puck();
    return StageMix::flyGains(in.speakers, in.room, puck.bearing, puck.flat);
}

}  // namespace

FlyCard::FlyCard(const StageCardInputs& in, QWidget* parent) : QWidget(parent) {
    setObjectName("flyCard");
    QVBoxLayout* col = column(this);
    StageModel* model = in.model;
    std::weak_ptr<StageActions> weak = in.actions;
    const Seat seat = in.room.seat;
    QBoxLayout* trail;
    QWidget* trailing = row(nullptr, 4, &trail);
    orbit_ = makePill(said("Circle round me"), [model, weak, seat] {
        if (!model) return;
        if (model->orbiting())
            model->stopOrbit();
        else if (auto a = weak.lock())
            model->circle(seat, a);
    });
    orbit_->setObjectName("orbitPill");
    orbit_->setGlyph(StageGlyph::orbit);
    trail->addWidget(orbit_);
    trail->addWidget(makeCloseButton([model, weak] {
        if (auto a = weak.lock(); a && model) model->stopFly(*a);
    }));
    head_ = new CardHead(QColor::fromRgbF(1, 1, 1, 0.12f), StageGlyph::fly, Qt::white,
                         said("Fly a sound"), QString(), trailing);
    head_->setGlyphSize(17, 1.7);
    col->addWidget(head_);
    col->addSpacing(10);
    QBoxLayout* tiles;
    tiles_ = row(this, 6, &tiles);
    tiles_->setObjectName("flyTiles");
    tiles->addStretch(1);
    const std::map<int, double> gains = gainsFor(in);
    for (const StageSpeaker& s : in.speakers) {
        if (!s.place.at || s.place.zone) continue;
        const auto g = gains.find(s.id);
        tiles->addWidget(new FlyTile(s, g == gains.end() ? 0 : g->second, in.style.hue(s.hue),
                                     in.style, tiles_));
    }
    tiles->addStretch(1);
    col->addWidget(tiles_);
    refresh(in);
}

void FlyCard::refresh(const StageCardInputs& in) {
    if (!in.model) return;
    head_->setMeta(StageCard::whereSound(in.model->puck(), true));
    orbit_->setOn(in.model->orbiting());
    const std::map<int, double> gains = gainsFor(in);
    for (QObject* child : tiles_->children()) {
        if (auto* tile = dynamic_cast<FlyTile*>(child)) {
            const auto g = gains.find(tile->id());
            tile->setGain(g == gains.end() ? 0 : g->second);
        }
    }
}

QString FlyCard::widestReading() {
    return qs(StageMix::dbText(0.0101));  // "−39.9": no reading is longer
}

FlyCard::TileFit FlyCard::fitTile(double width, const StageStyle& style) {
    TileFit f;
    // The sides give up to 6 of their 9 points to a narrow tile.
    f.margin = std::clamp((width - 24) / 5, 3.0, 9.0);
    const double inner = std::max(width - 2 * f.margin, 0.0);
    // Every tile of a row lays out alike, for the longest reading any of them may show.
    const double full =
        QFontMetricsF(monoFont(style, 11, Face::Weight::medium)).horizontalAdvance(widestReading());
    if (full <= 0) return f;
    const double beside = inner - 18;  // the glyph and the least gap
    if (beside >= 0.7 * full) {
        f.scale = std::min(1.0, beside / full);
        return f;
    }
    f.stacked = true;
    f.scale = std::clamp(inner / full, 0.7, 1.0);
    return f;
}

std::vector<FlyCard::TileFit> FlyCard::tileFits() const {
    std::vector<TileFit> fits;
    for (int i = 0; i < tiles_->layout()->count(); ++i) {
        if (auto* tile = dynamic_cast<FlyTile*>(tiles_->layout()->itemAt(i)->widget()))
            fits.push_back(tile->fit());
    }
    return fits;
}

std::vector<int> FlyCard::tileIds() const {
    std::vector<int> ids;
    for (int i = 0; i < tiles_->layout()->count(); ++i) {
        if (auto* tile = dynamic_cast<FlyTile*>(tiles_->layout()->itemAt(i)->widget()))
            ids.push_back(tile->id());
    }
    return ids;
}

// ---- seat card ------------------------------------------------------------------------------

Seat SeatCard::stepped(const Seat& seat, int axis, double by) {
    Seat s = seat;
    (axis == 0 ? s.x : axis == 1 ? s.y : s.z) += by;
    s.x = roundTenth(s.x);
    s.y = roundTenth(s.y);
    s.z = std::clamp(roundTenth(s.z), 0.3, 2.2);
    return s;
}

Seat SeatCard::turned(const Seat& seat, double degrees) {
    double d = std::round(seat.face * 180 / pi) + degrees;
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    Seat s = seat;
    s.face = d * pi / 180;
    return s;
}

SeatCard::SeatCard(const RoomState& room, StageStyle style, std::shared_ptr<StageActions> actions,
                   std::function<void()> close, QWidget* parent)
    : QWidget(parent), seat_(room.seat), actions_(actions) {
    setObjectName("seatCard");
    QVBoxLayout* col = column(this);
    auto* head =
        new CardHead(colour(style.ink, 0.9), StageGlyph::seat, fixed(16, 17, 20), said("Your seat"),
                     said("The centre of the stage, measured to your ears"),
                     close ? makeCloseButton(close) : nullptr);
    head->setGlyphSize(17, 1.9);
    col->addWidget(head);
    col->addSpacing(10);

    QBoxLayout* cells;
    QWidget* stepRow = row(this, 6, &cells);
    stepRow->setObjectName("seatCells");
    stepRow->setLayoutDirection(Qt::LeftToRight);
    const QString labels[] = {said("X, ACROSS"), said("Y, TO THE BACK"), said("EARS, UP")};
    // Every step and turn starts from the seat shown now, which follows the room.
    for (int axis = 0; axis < 3; ++axis) {
        auto step = [this, axis](double by) {
            return [this, axis, by] {
                if (auto a = actions_.lock()) a->setSeat(stepped(seat_, axis, by));
            };
        };
        cells_[axis] = new StepCell(QString(), said("m", "Meters, after a number"), labels[axis],
                                    step(-0.1), step(0.1));
        cells->addWidget(cells_[axis]);
    }
    col->addWidget(stepRow);
    col->addSpacing(10);

    QBoxLayout* turns;
    QWidget* turnRow = row(this, 7, &turns, 30);
    turnRow->setObjectName("seatTurns");
    turnRow->setLayoutDirection(Qt::LeftToRight);
    auto turn = [this](double by) {
        return [this, by] {
            if (auto a = actions_.lock()) a->setSeat(turned(seat_, by));
        };
    };
    CardButton* left = makePill(QStringLiteral("15°"), turn(-15));
    left->setObjectName("turnLeft");
    left->setGlyph(StageGlyph::chevL);
    left->setAccessibleName(said("Turn 15 degrees left"));
    CardButton* right = makePill(QStringLiteral("15°"), turn(15));
    right->setObjectName("turnRight");
    right->setTrailingGlyph(StageGlyph::chevR);
    right->setAccessibleName(said("Turn 15 degrees right"));
    const QFont font = StageWords::rightToLeft() ? textFont(style, 11, Face::Weight::medium)
                                                 : monoFont(style, 11, Face::Weight::medium);
    facing_ = caption(QString(), font, colour(style.ink, 0.7), turnRow);
    facing_->setObjectName("seatFacing");
    facing_->setAlignment(Qt::AlignCenter);
    facing_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    turns->addWidget(left);
    turns->addWidget(facing_, 1);
    turns->addWidget(right);
    col->addWidget(turnRow);
    follow(room);
}

void SeatCard::follow(const RoomState& room) {
    seat_ = room.seat;
    const double values[] = {seat_.x, seat_.y, seat_.z};
    for (int axis = 0; axis < 3; ++axis)
        cells_[axis]->setValue(QString::asprintf("%.1f", values[axis]));
    facing_->setText(qs(StageGeometry::facing(seat_)));
}

// ---- the card -------------------------------------------------------------------------------

QString StageCard::whereSound(const StageModel::Puck& puck, bool capital) {
    const double deg = puck.bearing * 180 / pi;
    const long long d = std::isfinite(deg) ? static_cast<long long>(std::round(deg)) : 0;
    QString word;
    if (d == 0)
        word = capital ? said("Ahead") : said("straight ahead");
    else if (std::llabs(d) < 180)
        word = qs(StageGeometry::degreesAside(d));
    else
        word = said("%1° behind").arg(std::llabs(d));
    return said("%1, %2 m").arg(word, QString::asprintf("%.1f", puck.flat));
}

StageCard::Kind StageCard::choose(const std::vector<StageSpeaker>& speakers,
                                  std::optional<int> selection, bool flying) {
    if (selection && std::any_of(speakers.begin(), speakers.end(),
                                 [&](const StageSpeaker& s) { return s.id == *selection; }))
        return Kind::speaker;
    if (selection == seatSelection) return Kind::seat;
    if (flying) return Kind::fly;
    return Kind::stage;
}

StageCard::StageCard(QWidget* parent) : QWidget(parent), chrome_(new CardChrome(this)) {
    setObjectName("stageCard");
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(chrome_);
}

QWidget* StageCard::card() const {
    return chrome_->content();
}

void StageCard::setInputs(StageCardInputs inputs) {
    inputs_ = std::move(inputs);
    watchModel();
    rebuild();
}

void StageCard::watchModel() {
    if (watched_ == inputs_.model) return;
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    watched_ = inputs_.model;
    if (!watched_) return;
    for (auto signal : {&StageModel::flyingChanged, &StageModel::exactChanged})
        links_ << connect(watched_, signal, this, [this] { rebuild(); });
    for (auto signal : {&StageModel::puckChanged, &StageModel::orbitingChanged})
        links_ << connect(watched_, signal, this, [this] {
            if (auto* fly = dynamic_cast<FlyCard*>(card())) fly->refresh(inputs_);
        });
}

void StageCard::rebuild() {
    const bool flying = inputs_.model && inputs_.model->flying();
    kind_ = choose(inputs_.speakers, inputs_.selection, flying);
    auto select = inputs_.select;
    auto close = [select] {
        if (select) select(std::nullopt);
    };
    QString identity;
    QWidget* next = nullptr;
    switch (kind_) {
        case Kind::speaker: {
            const auto found =
                std::find_if(inputs_.speakers.begin(), inputs_.speakers.end(),
                             [&](const StageSpeaker& s) { return s.id == *inputs_.selection; });
            const StageSpeaker& sp = *found;
            SpeakerCardContent::Inputs in;
            in.speaker = sp;
            in.room = inputs_.room;
            const std::map<int, Mix2> mixes = StageMix::mixes(inputs_.speakers, inputs_.room);
            if (auto m = mixes.find(sp.id); m != mixes.end()) in.mix = m->second;
            in.flightMs = sp.place.at ? SoundStage::flightMs(*sp.place.at, inputs_.room.seat) : 0;
            StageModel* model = inputs_.model;
            in.exact = model && model->exact();
            in.setExact = [model](bool on) {
                if (model) model->setExact(on);
            };
            in.style = inputs_.style;
            in.actions = inputs_.actions.get();
            in.close = close;
            identity = QStringLiteral("s%1").arg(sp.id);
            if (identity_ == identity) {
                // The same speaker: while it is dragged only its point changes and the card
                // follows it; a card that shows the same already stays (the camera moved, another
                // row changed); anything else it shows is made anew where it stands, without
                // the switch to another card.
                auto* shown = dynamic_cast<SpeakerCardContent*>(card());
                if (shown && (shown->follow(in) || shown->shows(in))) return;
                chrome_->setContent(new SpeakerCardContent(std::move(in)),
                                    CardChrome::Transition::none);
                return;
            }
            next = new SpeakerCardContent(std::move(in));
            break;
        }
        case Kind::seat:
            identity = QStringLiteral("seat");
            if (identity_ == identity) {
                static_cast<SeatCard*>(card())->follow(inputs_.room);
                return;
            }
            next = new SeatCard(inputs_.room, inputs_.style, inputs_.actions, close);
            break;
        case Kind::fly:
            identity = QStringLiteral("fly");
            if (identity_ == identity) {
                static_cast<FlyCard*>(card())->refresh(inputs_);
                return;
            }
            next = new FlyCard(inputs_);
            break;
        case Kind::stage:
            identity = QStringLiteral("stage");
            if (identity_ == identity) {
                static_cast<StageSettingsCard*>(card())->setRoom(inputs_.room);
                return;
            }
            next = new StageSettingsCard(inputs_);
            break;
    }
    // Another card comes in: the old one fades out as the new one rises into place.
    const bool first = identity_.isEmpty();
    identity_ = identity;
    chrome_->setContent(next, first ? CardChrome::Transition::none : CardChrome::Transition::rise);
}

// ---- status line ----------------------------------------------------------------------------

StageSubtitle::StageSubtitle(QWidget* parent) : QWidget(parent) {
    setObjectName("stageSubtitle");
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(20);
}

StageSubtitle::Line StageSubtitle::lineFor(const StageCardInputs& in, const QString& roomName) {
    const StageStyle& style = in.style;
    const long long here = std::count_if(in.speakers.begin(), in.speakers.end(),
                                         [](const StageSpeaker& s) { return !s.place.zone; });
    const long long elsewhere = static_cast<long long>(in.speakers.size()) - here;
    if (in.selection && *in.selection != seatSelection) {
        const auto found =
            std::find_if(in.speakers.begin(), in.speakers.end(),
                         [&](const StageSpeaker& s) { return s.id == *in.selection; });
        if (found != in.speakers.end()) {
            if (found->place.zone)
                return {
                    said("%1, off the stage").arg(SpeakerCardContent::inZone(*found->place.zone)),
                    colour(style.hue(found->hue), 0.6)};
            if (found->place.at)
                return {qs(StageGeometry::readout(*found->place.at, in.room.seat)),
                        colour(style.hue(found->hue))};
        }
    }
    if (in.selection == seatSelection)
        return {said("Ears %1 m up, %2")
                    .arg(QString::asprintf("%.1f", in.room.seat.z),
                         qs(StageGeometry::facing(in.room.seat))),
                colour(style.ink)};
    if (in.model && in.model->flying())
        return {said("Test sound %1").arg(StageCard::whereSound(in.model->puck(), false)),
                QColor(Qt::white)};
    QStringList parts{roomName, StageWords::speakersAround(here)};
    if (elsewhere > 0) parts << said("%1 elsewhere").arg(elsewhere);
    return {parts.join(QStringLiteral(" · ")), std::nullopt};
}

void StageSubtitle::setInputs(const StageCardInputs& inputs, QString roomName) {
    inputs_ = inputs;
    roomName_ = std::move(roomName);
    if (watched_ != inputs_.model) {
        for (const auto& link : links_) disconnect(link);
        links_.clear();
        watched_ = inputs_.model;
        if (watched_)
            for (auto signal : {&StageModel::flyingChanged, &StageModel::puckChanged})
                links_ << connect(watched_, signal, this, [this] { follow(); });
    }
    follow();
}

void StageSubtitle::follow() {
    Line next = lineFor(inputs_, roomName_);
    if (next == line_) return;
    // Another subject (the room, a speaker, the seat, the test sound) cross-fades in; the same
    // subject with new words (a speaker being dragged, the sound flying on) changes in place.
    const bool another = next.colour != line_.colour && !line_.text.isEmpty();
    if (another) {
        old_ = line_;
        fade_.setTarget(0, 0);
        fade_.setTarget(1);
    }
    line_ = std::move(next);
    setAccessibleName(line_.text);
    fitHeight();
    update();
}

int StageSubtitle::linesShown() const {
    return static_cast<int>(laidLines(line_.text, Face::system(13.5),
                                      std::max(0.0, width() - (line_.colour ? 14.0 : 0.0)), 3)
                                .size());
}

void StageSubtitle::fitHeight() {
    // With larger type the line may wrap: the status grows to hold up to three lines.
    const int lines = kitValues().largerType ? linesShown() : 1;
    const int height = std::max(
        20, static_cast<int>(std::ceil(lines * QFontMetricsF(Face::system(13.5)).lineSpacing())));
    if (height != this->height()) setFixedHeight(height);
}

void StageSubtitle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeight();
}

std::vector<std::pair<QString, double>> StageSubtitle::shownTexts() const {
    const double t = fade_.value();
    std::vector<std::pair<QString, double>> shown;
    if (t < 1 && !old_.text.isEmpty()) shown.emplace_back(old_.text, 1 - t);
    if (t > 0) shown.emplace_back(line_.text, t);
    return shown;
}

void StageSubtitle::paintLine(QPainter& p, const Line& line, double textX, double opacity) const {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double mid = height() / 2.0;
    const double dir = rtl ? -1 : 1;
    const double edge = rtl ? width() : 0;
    if (line.colour) {
        QColor dot = *line.colour;
        dot.setAlphaF(static_cast<float>(dot.alphaF() * opacity));
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QPointF(edge + dir * 3.5, mid), 3.5, 3.5);
    }
    const QFont font = Face::system(13.5);
    const double room = std::max(0.0, width() - textX);
    // One line cut at its end; with larger type up to three.
    const QStringList lines = laidLines(line.text, font, room, 3);
    QColor ink = colour(inputs_.style.ink, line.colour ? 0.9 : 0.55);
    ink.setAlphaF(static_cast<float>(ink.alphaF() * opacity));
    const double spacing = QFontMetricsF(font).lineSpacing();
    const double top = mid - spacing * (lines.size() - 1) / 2;
    for (int i = 0; i < lines.size(); ++i)
        text(p, lines[i], {edge + dir * textX, top + spacing * i}, rtl ? 1 : 0, 0.5, 0, font, ink);
}

void StageSubtitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = fade_.value();
    const double newX = line_.colour ? 14.0 : 0.0;
    if (t >= 1 || old_.text.isEmpty()) {
        paintLine(p, line_, newX, 1);
        return;
    }
    // The text slides to where the dot leaves it room, unless motion is reduced.
    const double oldX = old_.colour ? 14.0 : 0.0;
    const double x = kitValues().reduceMotion ? newX : oldX + (newX - oldX) * t;
    paintLine(p, old_, x, 1 - t);
    paintLine(p, line_, x, t);
}

}  // namespace ondrel
