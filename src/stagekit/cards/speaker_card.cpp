#include "stagekit/cards/speaker_card.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "stagekit/cards/card_chrome.h"
#include "stagekit/cards/card_parts.h"
#include "stagekit/cards/place_tiles.h"
#include "stagekit/face.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/stage/stage_glyph.h"

namespace ondrel {

using namespace StageCanvas;

namespace {

QString said(const char* text, const char* comment = nullptr) {
    return QCoreApplication::translate("StageCards", text, comment);
}

const char* const kAnotherRoom = "Another room";

double roundedTenth(double v) {
    return std::round(v * 10) / 10;
}

QString cText(const char* format, double v) {
    return QString::asprintf(format, v);
}

QLabel* note(const QString& words, const StageStyle& style, QWidget* parent) {
    auto* label = new QLabel(words, parent);
    label->setObjectName("cardNote");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Face::system(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour(style.ink, 0.62));
    label->setPalette(palette);
    return label;
}

}  // namespace

SpeakerCardContent::Form SpeakerCardContent::formOf(const RowPlace& place) {
    if (place.zone) return Form::away;
    if (!place.at) return Form::unplaced;
    return Form::placed;
}

QString SpeakerCardContent::meta(const Share& share, bool exact, double flightMs,
                                 const QString& transport) {
    const double l = share.left, r = share.right;
    if (!exact) {
        if (l + r > 0 && l / (l + r) > 0.65)
            return said("%1 · plays mostly your left").arg(transport);
        if (l + r > 0 && l / (l + r) < 0.35)
            return said("%1 · plays mostly your right").arg(transport);
        return said("%1 · plays both sides").arg(transport);
    }
    const double p = l * l + r * r;
    QString level;
    if (p > 1e-9 && 10 * std::log10(p) > -0.05) {
        level = QStringLiteral("0.0");
    } else {
        const double db = p > 1e-9 ? std::fabs(10 * std::log10(p)) : 99;
        level = QString(QChar(0x2212)) + cText("%.1f", db);
    }
    return said("%1 · %2 dB · %3 ms to you").arg(transport, level, cText("%.1f", flightMs));
}

QString SpeakerCardContent::inZone(const std::string& zone) {
    if (zone == kAnotherRoom) return said("In another room");
    // The zone's own name, between typographic quotation marks, substituted in one pass.
    const QString name = QString(QChar(0x201C)) + QString::fromStdString(zone) + QChar(0x201D);
    return said("In the %1").arg(name);
}

QString SpeakerCardContent::tenth(double metres) {
    return cText("%.1f", roundedTenth(metres));
}

Point3 SpeakerCardContent::nudged(Point3 at, int axis, double step) {
    double* c = axis == 0 ? &at.x : axis == 1 ? &at.y : &at.z;
    *c = roundedTenth(*c + step);
    at.z = std::max(at.z, 0.05);
    return at;
}

Point3 SpeakerCardContent::comeBackPoint(const Seat& s) {
    const double a = s.face + std::numbers::pi / 2;
    return {s.x + 3 * std::sin(a), s.y - 3 * std::cos(a), s.z - 0.15};
}

Point3 SpeakerCardContent::inFrontPoint(const Seat& s) {
    return {s.x + 2.4 * std::sin(s.face), s.y - 2.4 * std::cos(s.face), s.z};
}

bool SpeakerCardContent::follow(const Inputs& next) {
    const StageSpeaker& a = inputs_.speaker;
    const StageSpeaker& b = next.speaker;
    // The same speaker on the stage, shown by the same host: the head stays (its EXACT toggle
    // eases to the new mode) and what follows the point or the mode changes in place.
    const bool same = form_ == Form::placed && formOf(b.place) == Form::placed && head_ && exact_ &&
                      body_ && a.id == b.id && a.name == b.name && a.kind == b.kind &&
                      a.hue == b.hue && a.transport == b.transport &&
                      a.place.measuredDistance == b.place.measuredDistance &&
                      inputs_.actions == next.actions && inputs_.style == next.style &&
                      static_cast<bool>(inputs_.close) == static_cast<bool>(next.close);
    if (!same) return false;
    // Only the point, the mix and the flight time moved (a speaker being dragged): the tiles
    // and the share bar follow; anything else the body shows is made anew under the head.
    const bool moved = tiles_ && share_ && !inputs_.exact && !next.exact &&
                       a.place.stereo == b.place.stereo && inputs_.room.seat == next.room.seat &&
                       inputs_.room.stageWidthDeg == next.room.stageWidthDeg;
    // The controls' actions carry the speaker's id and the host's callbacks, which stay.
    auto close = std::move(inputs_.close);
    auto setExact = std::move(inputs_.setExact);
    inputs_ = next;
    inputs_.close = std::move(close);
    inputs_.setExact = std::move(setExact);
    const Share share = inputs_.mix ? Share(*inputs_.mix, b.place.stereo) : Share(0.5, 0.5);
    head_->setMeta(meta(share, inputs_.exact, inputs_.flightMs,
                        QString::fromStdString(inputs_.speaker.transport)));
    exact_->setOn(inputs_.exact);
    if (moved) {
        tiles_->setAt(*b.place.at);
        share_->setShare(share);
        return true;
    }
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int at = column->indexOf(body_);
    column->removeWidget(body_);
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();  // a control of it may still be running its click
    tiles_ = nullptr;
    share_ = nullptr;
    body_ = buildPlacedBody(*b.place.at);
    column->insertWidget(at, body_);
    return true;
}

bool SpeakerCardContent::shows(const Inputs& next) const {
    return inputs_.speaker == next.speaker && inputs_.room == next.room &&
           inputs_.mix == next.mix && inputs_.flightMs == next.flightMs &&
           inputs_.exact == next.exact && inputs_.style == next.style &&
           inputs_.actions == next.actions &&
           static_cast<bool>(inputs_.close) == static_cast<bool>(next.close);
}

void SpeakerCardContent::bringBack() {
    if (!inputs_.actions) return;
    const int id = inputs_.speaker.id;
    const Seat& s = inputs_.room.seat;
    const auto& at = inputs_.speaker.place.at;
    const bool near = at && std::hypot(at->x - s.x, at->y - s.y) <= 9.0;
    // Moved while still in its other room: cleared first, the far point would be staged for a
    // moment and the room would grow round it for good.
    if (!near) inputs_.actions->move(id, comeBackPoint(s));
    inputs_.actions->setZone(id, std::nullopt);
}

SpeakerCardContent::SpeakerCardContent(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), form_(formOf(inputs_.speaker.place)) {
    setObjectName("speakerCard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    switch (form_) {
        case Form::away:
            buildAway(*inputs_.speaker.place.zone);
            break;
        case Form::unplaced:
            buildUnplaced();
            break;
        case Form::placed:
            buildPlaced(*inputs_.speaker.place.at);
            break;
    }
}

void SpeakerCardContent::buildPlaced(const Point3& at) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    const StageSpeaker& sp = inputs_.speaker;
    const StageStyle& style = inputs_.style;
    const StageRgb c = style.hue(sp.hue);
    const QString transport = QString::fromStdString(sp.transport);
    const Share share = inputs_.mix ? Share(*inputs_.mix, sp.place.stereo) : Share(0.5, 0.5);

    auto* trailing = new QWidget;
    auto* trail = new QHBoxLayout(trailing);
    trail->setContentsMargins(0, 0, 0, 0);
    trail->setSpacing(4);
    // The toggle writes through the card's own callback: it stays while the card follows.
    exact_ = makeExactToggle(inputs_.exact, [this](bool on) {
        if (inputs_.setExact) inputs_.setExact(on);
    });
    trail->addWidget(exact_);
    if (inputs_.close) trail->addWidget(makeCloseButton(inputs_.close));
    auto* head = new CardHead(colour(c, 0.2), StageGlyphs::forKind(sp.kind, sp.name), colour(c),
                              QString::fromStdString(sp.name),
                              meta(share, inputs_.exact, inputs_.flightMs, transport), trailing);
    head->setGlyphSize(17, 1.7);
    head_ = head;
    column->addWidget(head);
    column->addSpacing(10);
    body_ = buildPlacedBody(at);
    column->addWidget(body_);
}

QWidget* SpeakerCardContent::buildPlacedBody(const Point3& at) {
    auto* body = new QWidget(this);
    body->setObjectName("speakerBody");
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const StageSpeaker& sp = inputs_.speaker;
    const StageStyle& style = inputs_.style;
    const StageRgb c = style.hue(sp.hue);
    const Share share = inputs_.mix ? Share(*inputs_.mix, sp.place.stereo) : Share(0.5, 0.5);
    StageActions* actions = inputs_.actions;
    const int id = sp.id;
    if (!inputs_.exact) {
        auto* tiles = new PlaceTiles(at, inputs_.room.seat, inputs_.room.stageWidthDeg,
                                     sp.place.measuredDistance, c, [actions, id](const Point3& p) {
                                         if (actions) actions->move(id, p);
                                     });
        tiles->setObjectName("placeTiles");
        tiles_ = tiles;
        column->addWidget(tiles);
    } else {
        auto* cells = new QWidget;
        cells->setObjectName("coordinateCells");
        cells->setLayoutDirection(Qt::LeftToRight);
        auto* row = new QHBoxLayout(cells);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        const double values[] = {at.x, at.y, at.z};
        const QString labels[] = {said("X, ACROSS"), said("Y, TO THE BACK"), said("Z, UP")};
        for (int axis = 0; axis < 3; ++axis) {
            auto step = [actions, id, at, axis](double by) {
                return [actions, id, at, axis, by] {
                    if (actions) actions->move(id, nudged(at, axis, by));
                };
            };
            auto* cell = new StepCell(tenth(values[axis]), said("m", "Meters, after a number"),
                                      labels[axis], step(-0.1), step(0.1));
            row->addWidget(cell);
        }
        column->addWidget(cells);
    }
    column->addSpacing(10);

    auto* bottom = new QWidget;
    bottom->setObjectName("speakerButtons");
    bottom->setMinimumHeight(30);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* bar = new ShareBar(share);
    share_ = bar;
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(bar, 1);
    if (inputs_.exact) {
        const bool stereo = sp.place.stereo;
        CardButton* pill = makePill(stereo ? said("Stereo") : said("Mono"), [actions, id, stereo] {
            if (actions) actions->setStereo(id, !stereo);
        });
        pill->setObjectName("stereoPill");
        pill->setGlyph(StageGlyph::speaker);
        pill->setOn(stereo);
        pill->setAccessibleName(stereo ? said("Plays in stereo") : said("Plays in mono"));
        row->addWidget(pill);
    } else if (actions && actions->canAim()) {
        CardButton* pill = makePill(said("Aim"), [actions, id] { actions->aim(id); });
        pill->setObjectName("aimPill");
        pill->setGlyph(StageGlyph::aim);
        pill->setAccessibleDescription(
            said("Point the phone at the speaker to set which way it is."));
        row->addWidget(pill);
    }
    CardButton* away = makePill(said("Other room"), [actions, id] {
        if (actions) actions->setZone(id, std::string(kAnotherRoom));
    });
    away->setObjectName("otherRoomPill");
    away->setGlyph(StageGlyph::door);
    row->addWidget(away);
    column->addWidget(bottom);
    return body;
}

void SpeakerCardContent::buildAway(const std::string& zone) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    const StageSpeaker& sp = inputs_.speaker;
    const StageRgb c = inputs_.style.hue(sp.hue);
    QWidget* close = inputs_.close ? makeCloseButton(inputs_.close) : nullptr;
    auto* head = new CardHead(
        colour(c, 0.14), StageGlyphs::forKind(sp.kind, sp.name), colour(c, 0.85),
        QString::fromStdString(sp.name),
        inZone(zone) + QStringLiteral(" · ") + QString::fromStdString(sp.transport), close);
    head->setGlyphSize(17, 1.7);
    column->addWidget(head);
    column->addSpacing(8);
    column->addWidget(note(
        said("Off the stage. It plays plain stereo at its own level and keeps its synced delay."),
        inputs_.style, this));
    column->addSpacing(10);
    CardButton* back = makeBigButton(said("Bring it onto the stage"), [this] { bringBack(); });
    back->setObjectName("bringBack");
    back->setGlyph(StageGlyph::stage);
    column->addWidget(back);
}

void SpeakerCardContent::buildUnplaced() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    const StageSpeaker& sp = inputs_.speaker;
    const StageRgb c = inputs_.style.hue(sp.hue);
    QWidget* close = inputs_.close ? makeCloseButton(inputs_.close) : nullptr;
    auto* head = new CardHead(
        colour(c, 0.2), StageGlyphs::forKind(sp.kind, sp.name), colour(c),
        QString::fromStdString(sp.name),
        said("%1 · not on the stage yet").arg(QString::fromStdString(sp.transport)), close);
    head->setGlyphSize(17, 1.7);
    column->addWidget(head);
    column->addSpacing(8);
    column->addWidget(note(said("Put it on the stage, then drag it to where it really is."),
                           inputs_.style, this));
    column->addSpacing(10);
    StageActions* actions = inputs_.actions;
    const int id = sp.id;
    const Point3 ahead = inFrontPoint(inputs_.room.seat);
    CardButton* put = makeBigButton(said("Put it in front of you"), [actions, id, ahead] {
        if (actions) actions->move(id, ahead);
    });
    put->setObjectName("putInFront");
    put->setGlyph(StageGlyph::stage);
    column->addWidget(put);
}

SpeakerCard::SpeakerCard(SpeakerCardContent::Inputs inputs, QWidget* parent) : QWidget(parent) {
    auto* chrome = new CardChrome(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chrome);
    content_ = new SpeakerCardContent(std::move(inputs));
    chrome->setContent(content_);
}

void SpeakerCard::paintEvent(QPaintEvent*) {}

}  // namespace ondrel
