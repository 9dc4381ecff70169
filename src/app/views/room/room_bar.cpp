#include "app/views/room/room_bar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "app/views/kit/buttons.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/kit/theme.h"
#include "remotekit/stage/sound_stage.h"
#include "stagekit/face.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/scene/stage_inputs.h"

namespace ondrel {

using namespace StageCanvas;

namespace {

QString said(const char* text, const char* comment = nullptr) {
    return QCoreApplication::translate("RoomWindow", text, comment);
}

QColor ink(double opacity = 1) {
    const RGB c = Palette::onyx().ink;
    return QColor(c.r, c.g, c.b, static_cast<int>(std::lround(opacity * 255)));
}

QColor accentOf(const StageStyle& style, double opacity = 1) {
    return colour(style.accent, opacity);
}

RGB paletteAccent() {
    const Palette& p = Palette::onyx();
    return p.ramp[static_cast<size_t>(p.accentIndex)];
}

QLabel* textLabel(const QString& words, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(words, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The plan or the dome half of the view switch.
class Segment : public QAbstractButton {
  public:
    Segment(QString title, QWidget* parent) : QAbstractButton(parent) {
        setText(std::move(title));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // A click leaves the focus where it was: the arrow keys keep moving the selection.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        const double w =
            QFontMetricsF(Face::system(12, Face::Weight::medium)).horizontalAdvance(text());
        return {static_cast<int>(std::ceil(w + 24)), 24};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void nextCheckState() override {}  // the model's view decides
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(1, 1, 1, 0.16f));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        StageCanvas::text(p, text(), QRectF(rect()).center(), 0.5, 0.5, 0,
                          Face::system(12, Face::Weight::medium), ink(isChecked() ? 1 : 0.74));
    }
};

}  // namespace

// ---- bar button -----------------------------------------------------------------------------

BarButton::BarButton(QString title, std::optional<QString> symbol, bool accent, QString help,
                     bool enabled, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), accent_(accent) {
    setText(std::move(title));
    setToolTip(help);
    setEnabled(enabled);
    if (enabled) setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);  // as the segments
}

QSize BarButton::sizeHint() const {
    const double w =
        QFontMetricsF(Face::system(12, Face::Weight::medium)).horizontalAdvance(text());
    return {static_cast<int>(std::ceil(w + 24 + (symbol_ ? 17 : 0))), 28};
}

void BarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const bool lit = accent_ && isEnabled();
    const QRectF r = QRectF(rect()).adjusted(0, (height() - 28) / 2.0, 0, -(height() - 28) / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? accentOf(StageStyle::mac()) : QColor::fromRgbF(1, 1, 1, 0.08f));
    p.drawRoundedRect(r, 7, 7);
    const QColor fg = lit ? fixed(4, 18, 14) : QColor::fromRgbF(1, 1, 1, 0.86f);
    const QFont font = Face::system(12, Face::Weight::medium);
    const double tw = QFontMetricsF(font).horizontalAdvance(text());
    double x = r.center().x() - (tw + (symbol_ ? 17 : 0)) / 2;
    if (symbol_) {
        paintSymbol(p, symbol_->toStdString(), QRectF(x, r.center().y() - 5.5, 11, 11), fg);
        x += 17;
    }
    StageCanvas::text(p, text(), {x, r.center().y()}, 0, 0.5, 0, font, fg);
}

// ---- room switch ----------------------------------------------------------------------------

RoomSwitch::RoomSwitch(bool card, QWidget* parent) : QAbstractButton(parent), card_(card) {
    setObjectName(card ? "useTheRoomCard" : "roomSwitch");
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);  // as the segments
    setAccessibleName(said("Use the room"));
    if (card) setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void RoomSwitch::setRoomOn(bool on) {
    // Called on every change of the window's content: only a new state is drawn again.
    if (shown_ == on) return;
    shown_ = on;
    setChecked(on);
    setAccessibleDescription(on ? said("On") : said("Off"));
    if (!card_)
        setToolTip(on ? said("Pan the music by where each speaker stands: on")
                      : said("Pan the music by where each speaker stands: off"));
    updateGeometry();
    update();
}

void RoomSwitch::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && shown_) {
        // The words are told again in the new language.
        const bool on = *shown_;
        shown_.reset();
        setRoomOn(on);
    }
}

QString RoomSwitch::line() const {
    return isChecked() ? said(
                             "Each speaker plays its share of your music's left and right, timed "
                             "to reach your seat together.")
                       : said("Off, so every speaker plays plain stereo with its synced delay.");
}

QSize RoomSwitch::sizeHint() const {
    if (card_) return {356, heightForWidth(356)};
    const double w = QFontMetricsF(Face::system(12, Face::Weight::medium))
                         .horizontalAdvance(said("Use the room"));
    return {static_cast<int>(std::ceil(w + 8 + 36)), 28};
}

int RoomSwitch::heightForWidth(int width) const {
    const double textWidth = std::max(width - 28 - 12 - 38, 40);
    const QRectF lines = QFontMetricsF(Face::system(11.5))
                             .boundingRect(QRectF(0, 0, textWidth, 1000), Qt::TextWordWrap, line());
    return static_cast<int>(std::ceil(14 + 18 + 4 + lines.height() + 14));
}

void RoomSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (!card_) {
        const QFont font = Face::system(12, Face::Weight::medium);
        const double mid = height() / 2.0;
        const QRectF knob(rtl ? 0 : width() - 36, mid - 11, 36, 22);
        StageCanvas::text(p, said("Use the room"), {rtl ? width() : 0.0, mid}, rtl ? 1 : 0, 0.5, 0,
                          font, ink(0.74));
        // The switch at 82 % about its centre.
        const QSizeF s(38 * 0.82, 22 * 0.82);
        paintKnobToggle(p, QRectF(knob.center() - QPointF(s.width() / 2, s.height() / 2), s),
                        isChecked(), paletteAccent(), isChecked() ? 1 : 0);
        return;
    }
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 18, 18);
    p.fillPath(back, QColor::fromRgbF(1, 1, 1, 0.045f));
    const QRectF inner = QRectF(rect()).adjusted(14, 14, -14, -14);
    const QRectF knob(rtl ? inner.left() : inner.right() - 38, inner.top(), 38, 22);
    const QRectF words = rtl ? inner.adjusted(50, 0, 0, 0) : inner.adjusted(0, 0, -50, 0);
    const Qt::Alignment side = rtl ? Qt::AlignRight : Qt::AlignLeft;
    p.setPen(ink());
    p.setFont(Face::system(13.5, Face::Weight::semibold));
    p.drawText(QRectF(words.left(), words.top(), words.width(), 18), side | Qt::AlignVCenter,
               said("Use the room"));
    p.setPen(ink(0.64));
    p.setFont(Face::system(11.5));
    p.drawText(QRectF(words.left(), words.top() + 22, words.width(), words.height() - 22),
               side | Qt::AlignTop | Qt::TextWordWrap, line());
    paintKnobToggle(p, knob, isChecked(), paletteAccent(), isChecked() ? 1 : 0);
}

// ---- bar ------------------------------------------------------------------------------------

RoomBar::RoomBar(QWidget* parent) : QWidget(parent) {
    setObjectName("roomBar");
    setFixedHeight(barHeight);
    // The bar paints all of itself: the window under it is never drawn again for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(leading, 0, trailing, 0);
    row->setSpacing(10);
    title_ = textLabel(said("Room"), Face::system(13.5, Face::Weight::semibold), ink(), this);
    title_->setObjectName("roomTitle");
    title_->setMinimumWidth(title_->sizeHint().width());
    subtitle_ = new StageSubtitle(this);

    auto* segments = new QWidget(this);
    segments->setObjectName("viewSegments");
    auto* pair = new QHBoxLayout(segments);
    pair->setContentsMargins(2, 2, 2, 2);
    pair->setSpacing(0);
    plan_ = new Segment(said("Plan"), segments);
    plan_->setObjectName("planSegment");
    plan_->setToolTip(said("Look down on the stage from above"));
    dome_ = new Segment(said("Dome"), segments);
    dome_->setObjectName("domeSegment");
    dome_->setToolTip(said("Tip the stage back to show how high each speaker stands"));
    pair->addWidget(plan_);
    pair->addWidget(dome_);
    segments->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    segments->setAutoFillBackground(false);
    for (QAbstractButton* segment : {plan_, dome_}) {
        const bool dome = segment == dome_;
        connect(segment, &QAbstractButton::clicked, this, [this, dome] {
            StageModel* model = content_.stage.model;
            if (model && model->isDome() != dome) model->toggleDome();
        });
    }

    fit_ = new BarButton(said("Fit"), std::nullopt, false,
                         said("Fit every speaker in the stage again"), true, this);
    fit_->setObjectName("fitButton");
    connect(fit_, &QAbstractButton::clicked, this, [this] {
        if (content_.stage.model) content_.stage.model->setZoom(1.0);
    });
    switch_ = new RoomSwitch(false, this);
    connect(switch_, &QAbstractButton::clicked, this, [this] {
        if (content_.setEnabled) content_.setEnabled(!content_.stage.room.enabled);
    });
    measure_ = new BarButton(said("Measure from your seat"), QStringLiteral("mic"), true,
                             said("Measure from the iPhone remote. Its microphone listens from "
                                  "your seat."),
                             false, this);
    measure_->setObjectName("barMeasure");
    connect(measure_, &QAbstractButton::clicked, this, [this] {
        if (content_.stage.actions && content_.stage.actions->canRange())
            content_.stage.actions->startRange();
    });
    row->addWidget(title_);
    row->addWidget(subtitle_, 1);
    row->addWidget(segments);
    row->addWidget(fit_);
    row->addWidget(switch_);
    row->addWidget(measure_);
}

void RoomBar::setContent(const RoomContent& content) {
    content_ = content;
    subtitle_->setInputs(content.stage, said("Living room"));
    const bool dome = content.stage.model && content.stage.model->isDome();
    plan_->setChecked(!dome);
    dome_->setChecked(dome);
    switch_->setRoomOn(content.stage.room.enabled);
    const bool canRange = content.stage.actions && content.stage.actions->canRange();
    measure_->setEnabled(canRange);
    measure_->setCursor(canRange ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void RoomBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient back(0, 0, 0, barHeight);
    back.setColorAt(0, fixed(36, 37, 42));
    back.setColorAt(1, fixed(27, 28, 32));
    p.fillRect(rect(), back);
    p.fillRect(QRectF(0, barHeight - 0.5, width(), 0.5), QColor::fromRgbF(1, 1, 1, 0.1f));
    // The view switch's backing.
    const QWidget* segments = plan_->parentWidget();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.07f));
    p.drawRoundedRect(QRectF(segments->geometry()), 8, 8);
}

// ---- sidebar --------------------------------------------------------------------------------

RoomEntry::RoomEntry(QString name, QString meta, QColor dot, bool on, QWidget* parent)
    : QAbstractButton(parent), meta_(std::move(meta)), dot_(dot) {
    setObjectName("roomEntry");
    setText(std::move(name));
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);  // as the segments
    setAccessibleName(text());
    setAccessibleDescription(meta_);
    setFixedHeight(42);
}

void RoomEntry::setMeta(const QString& meta) {
    if (meta == meta_) return;
    meta_ = meta;
    setAccessibleDescription(meta_);
    update();
}

void RoomEntry::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RoomEntry::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RoomEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StageStyle& style = StageStyle::mac();
    if (isChecked() || hover_) {
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? accentOf(style, 0.14) : ink(0.07));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double w = width();
    const QFont nameFont = Face::system(12.5, Face::Weight::medium);
    QFont metaFont = Face::systemMono(10.5, Face::Weight::medium);
    const double nameY = 14, metaY = 30;
    const double dotX = rtl ? w - 8 - 4.5 : 8 + 4.5;
    p.setPen(Qt::NoPen);
    p.setBrush(dot_);
    p.drawEllipse(QPointF(dotX, nameY + 1), 4.5, 4.5);
    const double x = rtl ? w - 8 - 9 - 9 : 8 + 9 + 9;
    const double room = std::max(0.0, w - 8 - 9 - 9 - 8);
    // Outside names are drawn as plain text, shortened in the middle.
    const QString name = QFontMetricsF(nameFont).elidedText(text(), Qt::ElideMiddle, room);
    StageCanvas::text(p, name, {x, nameY}, rtl ? 1 : 0, 0.5, 0, nameFont, ink());
    const QString meta = QFontMetricsF(metaFont).elidedText(meta_, Qt::ElideRight, room);
    StageCanvas::text(p, meta, {x, metaY}, rtl ? 1 : 0, 0.5, 0, metaFont, ink(0.45));
}

RoomSidebar::RoomSidebar(QWidget* parent) : QWidget(parent) {
    setObjectName("roomSidebar");
    setFixedWidth(sidebarWidth);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 12, 10, 12);
    outer->setSpacing(0);
    list_ = new QVBoxLayout;
    list_->setSpacing(2);
    outer->addLayout(list_);
    outer->addStretch(1);
}

std::optional<int> RoomSidebar::picked(std::optional<int> selection, int id) {
    if (selection == id) return std::nullopt;
    return id;
}

QString RoomSidebar::seatMeta(double face) {
    const double deg = face * 180 / std::numbers::pi;
    const long long n = std::isfinite(deg) ? static_cast<long long>(std::round(deg)) : 0;
    if (n == 0) return said("Facing front");
    if (n < 0) return said("Turned %1° left").arg(-n);
    return said("Turned %1° right").arg(n);
}

QList<RoomEntry*> RoomSidebar::entries() const {
    QList<RoomEntry*> list;
    for (int i = 0; i < list_->count(); ++i) {
        if (auto* e = dynamic_cast<RoomEntry*>(list_->itemAt(i)->widget())) list << e;
    }
    return list;
}

void RoomSidebar::setContent(const RoomContent& content) {
    const StageCardInputs& in = content.stage;
    const StageStyle& style = in.style;
    std::vector<Line> lines;
    using Kind = Line::Kind;
    lines.push_back({Kind::heading, said("THIS ROOM"), {}, {}, 0});
    bool anyHere = false, anyAway = false;
    for (const StageSpeaker& s : in.speakers) {
        if (s.place.zone) continue;
        anyHere = true;
        QString meta = said("Not placed");
        if (s.place.at)
            meta = QString::fromStdString(
                SoundStage::farWord(SoundStage::polar(*s.place.at, in.room.seat).dist));
        lines.push_back(
            {Kind::entry, QString::fromStdString(s.name), meta, colour(style.hue(s.hue)), s.id});
    }
    if (!anyHere)
        lines.push_back({Kind::note, said("Add an output in the main window."), {}, {}, 0});
    lines.push_back({Kind::heading, said("OTHER ROOMS"), {}, {}, 0});
    for (const StageSpeaker& s : in.speakers) {
        if (!s.place.zone) continue;
        anyAway = true;
        const QString meta = *s.place.zone == "Another room"
                                 ? said("Elsewhere")
                                 : QString::fromStdString(*s.place.zone);
        lines.push_back({Kind::entry, QString::fromStdString(s.name), meta,
                         colour(style.hue(s.hue), 0.6), s.id});
    }
    if (!anyAway)
        lines.push_back(
            {Kind::note, said("Drop a speaker on the shelf to move it out."), {}, {}, 0});
    lines.push_back({Kind::heading, said("LISTENER"), {}, {}, 0});
    lines.push_back({Kind::entry, said("Your seat"), seatMeta(in.room.seat.face), colour(style.ink),
                     seatSelection});

    // The same lines with other distances (a speaker being dragged): the entries take their
    // new words where they stand, with no new widgets.
    const auto sameBut = [&] {
        if (!built_ || selection_ != in.selection || lines.size() != lines_.size()) return false;
        for (size_t i = 0; i < lines.size(); ++i) {
            Line a = lines[i], b = lines_[i];
            a.meta = b.meta;
            if (!(a == b)) return false;
        }
        return true;
    };
    if (sameBut()) {
        const QList<RoomEntry*> shown = entries();
        qsizetype e = 0;
        for (const Line& line : lines) {
            if (line.kind != Kind::entry) continue;
            if (e < shown.size()) shown[e]->setMeta(line.meta);
            ++e;
        }
        lines_ = std::move(lines);
        return;
    }
    build(lines, content);
    lines_ = std::move(lines);
    selection_ = in.selection;
    built_ = true;
}

void RoomSidebar::build(const std::vector<Line>& lines, const RoomContent& content) {
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once: an entry's own click may have asked for this.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const StageCardInputs& in = content.stage;
    bool first = true;
    for (const Line& line : lines) {
        switch (line.kind) {
            case Line::Kind::heading: {
                if (!first) list_->addSpacing(14);
                QFont font = Face::systemMono(10, Face::Weight::semibold);
                font.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
                QLabel* label = textLabel(line.text, font, ink(0.38), this);
                label->setObjectName("sidebarHeading");
                label->setContentsMargins(8, 8, 8, 8);
                list_->addWidget(label);
                break;
            }
            case Line::Kind::note: {
                QLabel* label = textLabel(line.text, Face::system(11.5), ink(0.38), this);
                label->setObjectName("sidebarNote");
                label->setWordWrap(true);
                label->setContentsMargins(8, 0, 8, 4);
                list_->addWidget(label);
                break;
            }
            case Line::Kind::entry: {
                const int id = line.id;
                auto* e = new RoomEntry(line.text, line.meta, line.dot, in.selection == id, this);
                e->setProperty("entryId", id);
                auto select = in.select;
                const std::optional<int> selection = in.selection;
                connect(e, &QAbstractButton::clicked, e, [select, selection, id] {
                    if (select) select(picked(selection, id));
                });
                // A name too long for the row is read in full from its tooltip (escaped: it is
                // text).
                e->setToolTip(line.text.toHtmlEscaped());
                list_->addWidget(e);
                break;
            }
        }
        first = false;
    }
}

void RoomSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fixed(18, 19, 23));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    p.fillRect(QRectF(rtl ? 0 : width() - 0.5, 0, 0.5, height()), QColor::fromRgbF(1, 1, 1, 0.08f));
}

}  // namespace ondrel
