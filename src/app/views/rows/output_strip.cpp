#include "app/views/rows/output_strip.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_keys.h"
#include "app/views/kit/desk_knob.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/desk_texts.h"
#include "app/views/rows/context_menu_host.h"
#include "app/views/rows/rename_request.h"
#include "app/views/rows/row_menu.h"
#include "app/views/rows/strip_parts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// An ink colour as a style sheet's colour.
QString css(const QColor& c) {
    return QStringLiteral("color: rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF());
}

const RGB kInk = Desk::theme().palette.ink;
const RGB kMutedName{255, 138, 128};

// The carry starts once the pointer has moved this far from the press.
constexpr int kCarryDistance = 6;

}  // namespace

OutputStrip::OutputStrip(AppModel& model, StripPlace place, double width, RenameRequest& renaming,
                         Carry carry, QWidget* parent)
    : QWidget(parent),
      model_(model),
      place_(place),
      width_(width),
      request_(renaming),
      carry_(std::move(carry)) {
    setFixedWidth(int(width));
    setAttribute(Qt::WA_Hover);
    column_ = new DeskColumn(width, this);
    QVBoxLayout* column = column_->column();
    column->setAlignment(Qt::Alignment());

    auto centred = [column](QWidget* widget, int spaceAbove) {
        column->addSpacing(spaceAbove);
        column->addWidget(widget, 0, Qt::AlignHCenter);
    };

    chip_ = new StripChip([this] { model_.toggleSolo(place_.slot); },
                          [this] { return model_.isSoloed(place_.slot); }, column_);
    connect(chip_, &QAbstractButton::clicked, this, [this] { model_.toggleMuted(place_.slot); });
    column->addSpacing(-5);  // the chip's room for its glow sits in the column's top margin
    centred(chip_, 0);

    const int lineWidth = std::max(0, int(width) - 10);
    name_ = new LineLabel(column_);
    name_->setFont(Face::system(11, Face::Weight::medium));
    name_->setAlignment(Qt::AlignCenter);
    name_->setFixedWidth(lineWidth);
    field_ = new QLineEdit(column_);
    field_->setFont(Face::system(11, Face::Weight::medium));
    field_->setAlignment(Qt::AlignCenter);
    field_->setFixedWidth(lineWidth);
    field_->setFrame(false);
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(255,255,255,0.08); border-radius: 4px; %1 }")
            .arg(css(kInk.color(0.94))));
    field_->hide();
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (renaming_) commitRename();
    });
    column->addSpacing(8 - 5);
    column->addWidget(name_, 0, Qt::AlignHCenter);
    column->addWidget(field_, 0, Qt::AlignHCenter);

    auto* caption = new LineLabel(q(ondrel::tr("DELAY")), column_);
    QFont captionFont = Face::system(10.5, Face::Weight::medium);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.26);
    caption->setFont(captionFont);
    caption->setColor(kInk.color(0.5));
    hideFromAccessibility(caption);
    centred(caption, 12);

    const RowState row = Strip::row(model_, place_.slot);
    const RGB hue = Desk::theme().hue(row.hue);
    const auto [lower, upper] = Strip::knobLimit(row);
    DeskKnob::Options knob;
    knob.span = Strip::knobSpan(row);
    knob.lower = lower;
    knob.upper = upper;
    knob.color = hue;
    knob.size = 52;
    knob.spokenValue = [](double v) {
        return q(trFormat("%lld milliseconds", {std::to_string(std::llround(v))}));
    };
    knob.change = [this](double v) { model_.setShownDelay(place_.slot, v); };
    knob.reset = [this] {
        if (Strip::inRange(model_, place_.slot)) model_.setDelay(place_.slot, 0);
    };
    knob_ = new DeskKnob(std::move(knob), column_);
    knob_->setToolTip(
        q(ondrel::tr("Delay · drag up or down · double-click for the measured delay")));
    centred(knob_, 6);

    readout_ = new DelayReadout(column_);
    readout_->setFixedWidth(int(width) - 4);
    hideFromAccessibility(readout_);
    centred(readout_, 4);

    status_ = new StripStatusLine(column_);
    status_->setFixedWidth(std::max(0, int(width) - 8));
    connect(status_, &QAbstractButton::clicked, this, [this] { model_.recallNotice(place_.slot); });
    centred(status_, 4);

    keys_ = new DeskSplitKeys(
        std::min(width - 8, 85.0), [this] { model_.openEQ(EQTarget::row(place_.slot)); },
        [this] {
            const int slot = place_.slot;
            if (!model_.canCalibrate(slot)) return;
            if (model_.showsMeasureHint(slot)) {
                model_.measureFromHint(slot);
                return;
            }
            if (const auto running = model_.calibrator()) running->cancel();
            model_.setCalibrator(model_.seams().makeCalibration
                                     ? model_.seams().makeCalibration(model_, slot)
                                     : nullptr);
        },
        column_);
    centred(keys_, 12);
    keys_->installEventFilter(this);

    column->addSpacing(14);
    auto* faderRow = new QHBoxLayout;
    faderRow->setDirection(QBoxLayout::LeftToRight);
    faderRow->setSpacing(6);
    faderRow->setContentsMargins(0, 0, 0, 0);
    DeskFader::Options fader;
    fader.color = hue;
    fader.width = 52;
    fader.onMute = [this] { model_.toggleMuted(place_.slot); };
    fader.change = [this](double v) {
        const int slot = place_.slot;
        // Moving the fader of a muted output unmutes it (and ends any solo) first.
        if (Strip::inRange(model_, slot) && model_.rows()[size_t(slot)].muted) {
            model_.setMuted(slot, false);
        }
        model_.setVolume(slot, v);
    };
    fader_ = new DeskFader(std::move(fader), column_);
    fader_->setRunning(true);
    meter_ = new StripMeter([this](double t) { return model_.level(place_.slot, t); }, column_);
    faderRow->addStretch(1);
    faderRow->addWidget(fader_);
    faderRow->addWidget(meter_);
    faderRow->addStretch(1);
    column->addLayout(faderRow, 1);

    volume_ = new LineLabel(column_);
    volume_->setFont(Face::systemMono(11, Face::Weight::medium));
    volume_->setColor(kInk.color(0.7));
    volume_->setAlignment(Qt::AlignCenter);
    hideFromAccessibility(volume_);
    centred(volume_, 4);
    column->addSpacing(12);

    handle_ = new StripHandle(this);
    hideFromAccessibility(handle_);
    handle_->installEventFilter(this);
    chip_->installEventFilter(this);
    name_->installEventFilter(this);

    pill_ = new ReconnectPill(this);
    connect(pill_, &QAbstractButton::clicked, this, [this] { model_.reconnectHeld(place_.slot); });

    // Last, so that it sees a press before the carry does.
    ContextMenuHost::Options menu;
    menu.makeMenu = [this](QWidget* parent) {
        return RowMenu::make(model_, place_.slot, request_, parent);
    };
    menu.passThrough = chip_;  // the chip solos on its own right press
    menu.onOpenChange = [this](bool open) {
        menuOpen_ = open;
        menuFill_.setTarget(open ? 1 : 0,
                            !Motion::animationsOn() || kitValues().reduceMotion ? 0 : 0.15);
    };
    menuHost_ = new ContextMenuHost(this, std::move(menu));

    auto watch = [this](const auto& observed) {
        subscriptions_.push_back(observed.observe([this] { sync(); }));
    };
    watch(model_.rows);
    watch(model_.isRunning);
    watch(model_.outputDevices);
    watch(model_.airplayReceivers);
    watch(model_.castDevices);
    watch(model_.dismissedNotices);
    watch(model_.heldBandDismissed);
    subscriptions_.push_back(request_.observe([this] { followRenameRequest(); }));
    sync();
    // A request made before this strip existed.
    QTimer::singleShot(0, this, [this] { followRenameRequest(); });
}

OutputStrip::~OutputStrip() = default;

QAbstractButton* OutputStrip::chip() const {
    return chip_;
}

QWidget* OutputStrip::handle() const {
    return handle_;
}

QAbstractButton* OutputStrip::statusLine() const {
    return status_;
}

QAbstractButton* OutputStrip::reconnectPill() const {
    return pill_;
}

void OutputStrip::setPlace(const StripPlace& place) {
    if (place.slot == place_.slot && place.referenceSlot == place_.referenceSlot &&
        place.soloSlot == place_.soloSlot) {
        return;
    }
    place_ = place;
    sync();
}

void OutputStrip::setLifted(bool lifted) {
    if (lifted == lifted_) return;
    lifted_ = lifted;
    sync();
}

bool OutputStrip::carriable() const {
    return carry_.onDrag && !renaming_ && model_.rows().size() > 1;
}

void OutputStrip::sync() {
    const int slot = place_.slot;
    if (!Strip::inRange(model_, slot)) {
        column_->hide();
        handle_->hide();
        pill_->setPresent(false, false);
        return;
    }
    column_->show();
    const RowState row = model_.rows()[size_t(slot)];
    const RGB hue = Desk::theme().hue(row.hue);
    const bool live = Strip::live(model_, place_);
    const bool priming = model_.isPriming(slot);
    const QString name = q(model_.rowName(slot, false));

    column_->setOpacity(Strip::opacity(model_, place_, lifted_));
    column_->setDesaturated(Strip::soloedElsewhere(place_));

    std::optional<DeviceKind> kind;
    if (const auto device = model_.device(row.deviceUID)) {
        kind = AudioDevices::kind(device->transportType, device->name);
    }
    const bool attention = model_.needsAttention(slot);
    chip_->setLook(
        {row.muted, attention, Strip::soloedHere(place_), live, priming, hue,
         chooseOutputGlyph(row.isAirPlay(), row.isGuest(), row.isCast(), kind, attention, 1.0)});
    chip_->setToolTip(Strip::chipHelp(model_, place_).toHtmlEscaped());
    chip_->setAccessibleName(row.muted ? q(trFormat("Unmute %@", {model_.rowName(slot)}))
                                       : q(trFormat("Mute %@", {model_.rowName(slot)})));

    const QColor nameColor =
        row.muted ? kMutedName.color(0.9) : kInk.color(live || priming ? 0.9 : 0.5);
    name_->setColor(nameColor);
    // The strip follows every change of the rows, several a second while sending: the name is
    // shaped again only when it or its room changed.
    if (name != shownName_ || name_->width() != shownNameWidth_) {
        shownName_ = name;
        shownNameWidth_ = name_->width();
        name_->setText(
            QFontMetrics(name_->font()).elidedText(name, Qt::ElideRight, name_->width()));
    }
    name_->setToolTip(q(model_.meta(slot)).toHtmlEscaped());
    field_->setAccessibleName(q(trFormat("Name for %@", {model_.rowName(slot)})));

    const auto [lower, upper] = Strip::knobLimit(row);
    knob_->setRange(Strip::knobSpan(row), lower, upper);
    knob_->setValue(Strip::shownDelay(row));
    knob_->setDim(!live);
    knob_->setAccessibleName(q(trFormat("%@ delay", {model_.rowName(slot)})));
    readout_->setMs(Strip::shownDelayRounded(row));

    const StripStatus status = Strip::status(model_, place_);
    const bool hasNotice = model_.notice(slot).has_value();
    status_->setStatus(status.text, status.color, hasNotice);
    status_->setToolTip(Strip::statusHelp(model_, place_).toHtmlEscaped());
    const QString lowered = QLocale().toLower(status.text);
    status_->setAccessibleName(
        hasNotice
            ? q(trFormat("%@: %@. Show the notice", {name.toStdString(), lowered.toStdString()}))
            : q(trFormat("%@: %@", {name.toStdString(), lowered.toStdString()})));

    DeskSplitKeys::State keys;
    keys.color = hue;
    keys.eqOn = row.eq.enabled && !row.eq.isFlat();
    keys.eqHelp = Strip::eqHelp(model_, slot).toHtmlEscaped();
    keys.isReference = place_.referenceSlot == slot;
    keys.wantsSync = Strip::wantsSync(model_, place_);
    keys.syncEnabled = model_.canCalibrate(slot);
    keys.syncHelp = Strip::syncHelp(model_, place_).toHtmlEscaped();
    keys_->setState(keys);

    fader_->setValue(row.volume);
    fader_->setLit(live);
    fader_->setAccessibleName(q(trFormat("%@ volume", {model_.rowName(slot)})));
    meter_->setColor(hue);
    meter_->setRunning(model_.isRunning());
    volume_->setText(Desk::db(row.muted ? 0 : row.volume));

    handle_->setVisible(carriable());
    handle_->setToolTip(Strip::handleHelp(model_, slot).toHtmlEscaped());
    handle_->setCapsule(hovering_ && !lifted_);
    pill_->setLook(hue, model_.heldBandDismissed());
    const QString connect = q(trFormat("Connect %@", {isolated(model_.rowName(slot))}));
    pill_->setToolTip(connect.toHtmlEscaped());
    pill_->setAccessibleName(connect);
    pill_->setPresent(row.heldAfterRestart && !row.disabled, isVisible());
    placeOverlays();
}

// While the row menu is open the strip shows which output it is for.
void OutputStrip::paintEvent(QPaintEvent*) {
    const double open = menuFill_.value();
    if (open <= 0) return;
    QPainter painter(this);
    painter.fillRect(rect(), kInk.color(0.06 * open));
}

void OutputStrip::resizeEvent(QResizeEvent*) {
    column_->setGeometry(rect());
    placeOverlays();
}

void OutputStrip::placeOverlays() {
    handle_->setGeometry(0, 0, width(), 12);
    // The handle, then the pill, over everything else. Raising one that is not on top already
    // repaints the strip, and the strip follows every change of the rows.
    const QObjectList& parts = children();
    const bool onTop =
        parts.size() >= 2 && parts.back() == pill_ && parts[parts.size() - 2] == handle_;
    if (!onTop) handle_->raise();
    // The pill stays inside the strip: a narrow strip trims its side padding.
    const QSize pill(std::min(pill_->sizeHint().width(), width() - 4), pill_->sizeHint().height());
    const QPoint keysCentre = keys_->geometry().center() + column_->pos();
    pill_->setGeometry(QRect(QPoint(0, 0), pill)
                           .translated(keysCentre - QPoint(pill.width() / 2, pill.height() / 2)));
    if (!onTop) pill_->raise();
}

void OutputStrip::enterEvent(QEnterEvent*) {
    hovering_ = true;
    handle_->setCapsule(!lifted_);
}

void OutputStrip::leaveEvent(QEvent*) {
    hovering_ = false;
    handle_->setCapsule(false);
}

void OutputStrip::hideEvent(QHideEvent*) {
    // A strip that leaves the screen drops the typed name.
    if (renaming_) endRename();
}

void OutputStrip::beginRename() {
    if (!Strip::inRange(model_, place_.slot)) return;
    field_->setText(q(model_.rowName(place_.slot, false)));
    renaming_ = true;
    name_->hide();
    field_->show();
    handle_->setVisible(false);
    request_.set(model_.rows()[size_t(place_.slot)].id);
    QTimer::singleShot(0, field_, [field = field_] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void OutputStrip::endRename() {
    renaming_ = false;
    field_->hide();
    name_->show();
    if (Strip::inRange(model_, place_.slot) &&
        request_.id() == model_.rows()[size_t(place_.slot)].id) {
        request_.set(std::nullopt);
    }
    sync();
}

void OutputStrip::commitRename() {
    const std::string typed = field_->text().toStdString();
    endRename();
    model_.rename(place_.slot, typed);
}

void OutputStrip::followRenameRequest() {
    if (renaming_ || !Strip::inRange(model_, place_.slot)) return;
    if (request_.id() == model_.rows()[size_t(place_.slot)].id) beginRename();
}

bool OutputStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && renaming_) {
            endRename();
            return true;
        }
        if (event->type() == QEvent::FocusOut && renaming_) commitRename();
        return false;
    }
    if (watched == keys_) {
        // The pill follows the keys wherever the layout puts them.
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) placeOverlays();
        return false;
    }
    return carryEvent(event);
}

// A press on the handle, the chip or the name that moves 6 px carries the strip; a carry never
// clicks the chip.
bool OutputStrip::carryEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && carriable()) {
                pressAt_ = mouse->globalPosition().toPoint();
                carrying_ = false;
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressAt_) return false;
            const QPoint at = mouse->globalPosition().toPoint();
            if (!carrying_ && (at - *pressAt_).manhattanLength() < kCarryDistance &&
                std::hypot(at.x() - pressAt_->x(), at.y() - pressAt_->y()) < kCarryDistance) {
                return false;
            }
            if (!carrying_) {
                carrying_ = true;
                chip_->setDown(false);
            }
            if (carry_.onDrag) carry_.onDrag(at);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressAt_) return false;
            pressAt_.reset();
            if (!carrying_) return false;
            carrying_ = false;
            chip_->setDown(false);
            if (carry_.onDrop) carry_.onDrop(mouse->globalPosition().toPoint());
            return true;  // the chip hears no click
        }
        default:
            return false;
    }
}

QSize OutputStrip::minimumSizeHint() const {
    return {width(), column_->minimumSizeHint().height()};
}

}  // namespace ondrel
