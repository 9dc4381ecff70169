#include "app/views/room/room_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/kit/theme.h"
#include "app/views/room/mac_stage_actions.h"
#include "app/views/room/room_bar.h"
#include "platform/desktop/dark_frame.h"
#include "stagekit/cards/stage_card.h"
#include "stagekit/face.h"
#include "stagekit/model/stage_model.h"
#include "stagekit/paint/stage_canvas.h"
#include "stagekit/scene/stage_scene.h"
#include "stagekit/view/stage_view.h"
#include "uikit/blur.h"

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

double centimetre(double v) {
    return std::round(v * 100) / 100;
}

QLabel* words(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QFont keyFont() {
    QFont font = Face::systemMono(10.5, Face::Weight::medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}

// The card shown while the room is off: what the room does and a button to switch it on.
class OffCard : public QWidget {
  public:
    OffCard(std::function<void()> useTheRoom, QWidget* parent) : QWidget(parent) {
        setObjectName("roomOffCard");
        auto* col = new QVBoxLayout(this);
        const int m = RoomWindow::offCardShadow;
        col->setContentsMargins(m + 28, m + 28 + 30 + 14, m + 28, m + 28);
        col->setSpacing(14);
        col->addWidget(words(said("Place your speakers around you and Ondrel pans the music to "
                                  "match."),
                             Face::system(15, Face::Weight::semibold), ink(), this));
        col->addWidget(words(said("While the room is off, every speaker plays plain stereo, just "
                                  "as it does now."),
                             Face::system(12.5), ink(0.64), this));
        col->addSpacing(4);
        button_ = new QPushButton(said("Use the room"), this);
        button_->setObjectName("offUseTheRoom");
        button_->setCursor(Qt::PointingHandCursor);
        button_->setFixedHeight(36);
        button_->setFont(Face::system(13, Face::Weight::semibold));
        const double w = QFontMetricsF(button_->font()).horizontalAdvance(button_->text());
        button_->setFixedWidth(static_cast<int>(std::ceil(w + 40)));
        const StageRgb a = StageStyle::mac().accent;
        button_->setStyleSheet(QStringLiteral("QPushButton { background: rgb(%1,%2,%3); color: "
                                              "rgb(4,18,14); border: none; border-radius: 18px; }")
                                   .arg(a.r)
                                   .arg(a.g)
                                   .arg(a.b));
        connect(button_, &QPushButton::clicked, this, [useTheRoom] { useTheRoom(); });
        col->addWidget(button_, 0, Qt::AlignHCenter);
        setMaximumWidth(360 + 2 * m);
    }
    // The card itself, inside the room its shadow takes.
    QRectF shape() const {
        const double m = RoomWindow::offCardShadow;
        return QRectF(rect()).adjusted(m, m, -m, -m);
    }
    QPushButton* button() const { return button_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = this->shape();
        QPainterPath shape;
        shape.addRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), 22, 22);
        // It stands over the stage: a soft black shadow falls 12 points below it.
        paintShadow(p, shape, QColor::fromRgbF(0, 0, 0, 0.5f), 24, QPointF(0, 12),
                    QStringLiteral("room-off-card-%1x%2").arg(card.width()).arg(card.height()));
        p.fillPath(shape, fixed(22, 23, 27, 0.92));
        p.strokePath(shape, pen(QColor::fromRgbF(1, 1, 1, 0.1f), 0.5));
        paintSymbol(p, "circle.dotted.circle", QRectF(width() / 2.0 - 15, card.top() + 28, 30, 30),
                    colour(StageStyle::mac().accent));
    }

  private:
    QPushButton* button_;
};

}  // namespace

RoomWindow::RoomWindow(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      actions_(std::make_shared<MacStageActions>(model)),
      stage_(std::make_unique<StageModel>()) {
    setObjectName("roomWindow");
    setWindowTitle(said("Room"));
    setMinimumSize(leastSize);
    resize(defaultSize);
    // Always dark, whatever the appearance setting.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, fixed(13, 14, 17));
    dark.setColor(QPalette::WindowText, ink());
    setPalette(dark);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bar_ = new RoomBar(this);
    col->addWidget(bar_);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    col->addLayout(row, 1);
    sidebar_ = new RoomSidebar(this);
    row->addWidget(sidebar_);

    stageArea_ = new QWidget(this);
    stageArea_->setObjectName("stageArea");
    stageArea_->setAttribute(Qt::WA_OpaquePaintEvent);
    stageArea_->installEventFilter(this);
    row->addWidget(stageArea_, 1);
    // The stage takes drags, the wheel and pinches itself; choosing on it selects here.
    view_ = new StageView(actions_, stage_.get(), stageArea_);
    view_->setObjectName("stageView");
    connect(view_, &StageView::selectionChanged, this, [this](std::optional<int> s) { select(s); });
    scene_ = view_->scene();
    scene_->setObjectName("stageScene");
    scene_->installEventFilter(this);
    keys_ = new QLabel(stageArea_);
    keys_->setObjectName("keyHelp");
    keys_->setTextFormat(Qt::PlainText);
    keys_->setFont(keyFont());
    keys_->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        QPalette p = keys_->palette();
        p.setColor(QPalette::WindowText, ink(0.38));
        keys_->setPalette(p);
    }
    offCard_ = new OffCard([this] { model_.setRoomEnabled(true); }, stageArea_);

    inspector_ = new QWidget(this);
    inspector_->setObjectName("roomInspector");
    inspector_->setFixedWidth(inspectorWidth);
    // The inspector and the stage area paint all of themselves: the window's background is
    // never drawn again under a card or the stage.
    inspector_->setAttribute(Qt::WA_OpaquePaintEvent);
    inspector_->installEventFilter(this);
    auto* side = new QVBoxLayout(inspector_);
    side->setContentsMargins(10, 10, 10, 10);
    side->setSpacing(12);
    card_ = new StageCard(inspector_);
    side->addWidget(card_);
    switchCard_ = new RoomSwitch(true, inspector_);
    connect(switchCard_, &QAbstractButton::clicked, this,
            [this] { model_.setRoomEnabled(!model_.room().enabled); });
    side->addWidget(switchCard_);
    side->addStretch(1);
    row->addWidget(inspector_);

    content_.setEnabled = [this](bool on) { model_.setRoomEnabled(on); };
    content_.stage.select = [this](std::optional<int> s) { select(s); };
    content_.stage.model = stage_.get();
    content_.stage.style = StageStyle::mac();
    content_.stage.actions = actions_;

    subscriptions_.push_back(model_.rows.observe([this] {
        followRows();
        refresh();
    }));
    subscriptions_.push_back(model_.room.observe([this] {
        // The flight ended elsewhere (the phone, the safety stop, the room switched off): the
        // stage leaves its flight too.
        if (!model_.room().flying && stage_->flying() && !model_.isFlyStarted())
            stage_->stopFly(*actions_);
        refresh();
    }));
    for (auto signal :
         {&StageModel::tiltChanged, &StageModel::yawChanged, &StageModel::zoomChanged,
          &StageModel::viewFaceChanged, &StageModel::overridesChanged, &StageModel::flyingChanged})
        connect(stage_.get(), signal, this, [this] { refresh(); });
    refresh();
}

RoomWindow::~RoomWindow() {
    subscriptions_.clear();
    endFlight();
    actions_->forget();
}

void RoomWindow::select(std::optional<int> selection) {
    selection_ = selection;
    selectedRow_.reset();
    if (selection_ && *selection_ >= 0 && *selection_ < static_cast<int>(model_.rows().size()))
        selectedRow_ = model_.rows()[static_cast<size_t>(*selection_)].id;
    refresh();
}

void RoomWindow::followRows() {
    if (!selection_ || *selection_ == seatSelection) return;
    // The selection follows its row to its new slot; it goes when the row or its output goes.
    const auto& rows = model_.rows();
    std::optional<int> next;
    if (selectedRow_) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const RowState& r = rows[i];
            const bool output = r.deviceUID || r.airplayID || r.castID || r.guestID;
            if (r.id == *selectedRow_ && output) next = static_cast<int>(i);
        }
    }
    selection_ = next;
    if (!next) selectedRow_.reset();
}

void RoomWindow::refresh() {
    StageCardInputs& in = content_.stage;
    in.room = model_.room();
    in.speakers = RoomSpeakers::speakers(model_);
    // A selected speaker that is no longer listed is let go; the seat stays selected.
    if (selection_ && *selection_ != seatSelection &&
        std::none_of(in.speakers.begin(), in.speakers.end(),
                     [&](const StageSpeaker& s) { return s.id == *selection_; })) {
        selection_.reset();
        selectedRow_.reset();
    }
    in.selection = selection_;
    // No test sound without the room: the stage's own flight ends with it.
    if (!in.room.enabled && stage_->flying()) {
        stage_->stopFly(*actions_);
        return;  // stopping the flight refreshes again
    }
    bar_->setContent(content_);
    sidebar_->setContent(content_);
    card_->setInputs(in);
    switchCard_->setRoomOn(in.room.enabled);
    switchCard_->setVisible(!selection_ && !stage_->flying());

    const bool on = in.room.enabled;
    if (on) {
        view_->setGraphicsEffect(nullptr);
    } else if (!view_->graphicsEffect()) {
        auto* dim = new QGraphicsOpacityEffect(view_);
        dim->setOpacity(0.28);
        view_->setGraphicsEffect(dim);
    }
    view_->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    keys_->setVisible(on);
    offCard_->setVisible(!on);
    layoutStage();
}

void RoomWindow::layoutStage() {
    const QRect area = stageArea_->rect();
    view_->setGeometry(area);
    const StageCardInputs& in = content_.stage;
    view_->setStyle(in.style);
    view_->setRoomName(said("Living room"));
    view_->setClear(34, 30);
    view_->setRoom(in.room);
    view_->setSpeakers(in.speakers);
    view_->setSelection(in.selection);
    // The key help and the off card depend on the area alone: placed again only when it changed
    // (text layout on every step of a drag would cost more than the step itself).
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (placedFor_ == std::make_pair(area.size(), rtl)) return;
    placedFor_ = {area.size(), rtl};
    keys_->setText(keyHelp(area.width() - 24));
    keys_->adjustSize();
    keys_->move(rtl ? area.width() - 12 - keys_->width() : 12,
                area.height() - 10 - keys_->height());
    // The card keeps 24 points clear around it; its shadow may fall there.
    const int cardWidth =
        std::min(360, std::max(0, area.width() - 48)) + 2 * RoomWindow::offCardShadow;
    offCard_->setFixedWidth(cardWidth);
    const int cardHeight = offCard_->heightForWidth(cardWidth) > 0
                               ? offCard_->heightForWidth(cardWidth)
                               : offCard_->sizeHint().height();
    offCard_->setGeometry((area.width() - cardWidth) / 2, (area.height() - cardHeight) / 2,
                          cardWidth, cardHeight);
}

QString RoomWindow::keyHelp(double width) {
    const QString lines[] = {
        said("DRAG UP TO TILT · SCROLL TO ZOOM · ARROWS NUDGE 10 CM · SHIFT-DRAG FOR HEIGHT"),
        said("ARROWS NUDGE 10 CM · SHIFT-DRAG FOR HEIGHT"),
        said("SHIFT-DRAG FOR HEIGHT"),
    };
    const QFontMetricsF metrics(keyFont());
    for (const QString& line : lines) {
        if (metrics.horizontalAdvance(line) <= width) return line;
    }
    return lines[2];
}

bool RoomWindow::nudge(int key, bool height, const RoomState& room,
                       const std::vector<StageSpeaker>& speakers, std::optional<int> selection,
                       StageActions& actions) {
    if (!room.enabled || !selection) return false;
    const double f = room.seat.face, step = 0.1;
    double dx = 0, dy = 0, dz = 0;
    if (height) {
        if (key == Qt::Key_Up)
            dz = step;
        else if (key == Qt::Key_Down)
            dz = -step;
        else
            return false;
    } else {
        switch (key) {
            case Qt::Key_Up:
                dx = step * std::sin(f), dy = -step * std::cos(f);
                break;
            case Qt::Key_Down:
                dx = -step * std::sin(f), dy = step * std::cos(f);
                break;
            case Qt::Key_Right:
                dx = step * std::cos(f), dy = step * std::sin(f);
                break;
            case Qt::Key_Left:
                dx = -step * std::cos(f), dy = -step * std::sin(f);
                break;
            default:
                return false;
        }
    }
    if (*selection == seatSelection) {
        Seat seat = room.seat;
        seat.x = centimetre(seat.x + dx);
        seat.y = centimetre(seat.y + dy);
        seat.z = centimetre(std::clamp(seat.z + dz, 0.3, 2.2));
        actions.setSeat(seat);
        return true;
    }
    const auto found = std::find_if(speakers.begin(), speakers.end(),
                                    [&](const StageSpeaker& s) { return s.id == *selection; });
    if (found == speakers.end() || found->place.zone || !found->place.at) return false;
    const Point3& at = *found->place.at;
    actions.move(found->id, {centimetre(at.x + dx), centimetre(at.y + dy),
                             centimetre(std::max(at.z + dz, 0.05))});
    return true;
}

void RoomWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The desktop draws the title bar: a light one would sit on the dark window.
    if (isWindow() && !event->spontaneous()) askForDarkFrame(windowHandle());
    // The arrow keys work as soon as the window opens.
    setFocus(Qt::OtherFocusReason);
}

void RoomWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
        const bool height = event->modifiers().testFlag(Qt::AltModifier);
        if (nudge(key, height, content_.stage.room, content_.stage.speakers, selection_,
                  *actions_)) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool RoomWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stageArea_ && event->type() == QEvent::Resize) layoutStage();
    if (watched == stageArea_ && event->type() == QEvent::Paint) {
        // The glow behind the stage is drawn once for each size: the stage repaints over it on
        // every step of a drag, and a gradient over the whole area would cost each of them.
        const qreal dpr = stageArea_->devicePixelRatioF();
        const QSize size = stageArea_->size() * dpr;
        if (stageBack_.size() != size) {
            stageBack_ = QImage(size, QImage::Format_RGB32);
            stageBack_.setDevicePixelRatio(dpr);
            QPainter g(&stageBack_);
            const QRectF r = stageArea_->rect();
            QRadialGradient back(QPointF(r.width() * 0.5, r.height() * 0.45), 620);
            back.setColorAt(0, fixed(23, 25, 31));
            back.setColorAt(1, fixed(8, 9, 11));
            g.fillRect(r, back);
        }
        QPainter p(stageArea_);
        const QRect dirty = static_cast<QPaintEvent*>(event)->rect();
        p.drawImage(dirty, stageBack_,
                    QRectF(QPointF(dirty.topLeft()) * dpr, QSizeF(dirty.size()) * dpr));
        return true;
    }
    if (watched == inspector_ && event->type() == QEvent::Paint) {
        QPainter p(inspector_);
        p.fillRect(inspector_->rect(), fixed(18, 19, 23));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        p.fillRect(QRectF(rtl ? inspector_->width() - 0.5 : 0, 0, 0.5, inspector_->height()),
                   QColor::fromRgbF(1, 1, 1, 0.08f));
        return true;
    }
    // The arrow keys reach the window's nudge even while the stage holds the focus.
    if (watched == scene_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if ((k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right) &&
            nudge(k, key->modifiers().testFlag(Qt::AltModifier), content_.stage.room,
                  content_.stage.speakers, selection_, *actions_))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RoomWindow::endFlight() {
    if (stage_->flying())
        stage_->stopFly(*actions_);
    else
        model_.stopFly();
}

void RoomWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
        placedFor_.reset();
        layoutStage();
    }
}

void RoomWindow::closeEvent(QCloseEvent* event) {
    endFlight();
    QWidget::closeEvent(event);
}

void RoomWindow::hideEvent(QHideEvent* event) {
    // Minimised, the window is still there and the test sound goes on; hidden, it has gone.
    if (!event->spontaneous() && !isMinimized()) endFlight();
    QWidget::hideEvent(event);
}

}  // namespace ondrel
