#include "app/views/calibration/calibration_sheet.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/views/calibration/sheet_parts.h"
#include "app/views/calibration/sheet_shades.h"
#include "app/views/calibration/sheet_texts.h"
#include "core/calibration/mic_capture.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "uikit/motion.h"

namespace ondrel {

namespace {

using Kind = CalibrationPhase::Kind;
using W = Face::Weight;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

const char* symbolOf(CalibrationMethod method) {
    switch (method) {
        case CalibrationMethod::reported:
            return "bolt";
        case CalibrationMethod::microphone:
            return "waveform";
        case CalibrationMethod::tapping:
            return "hand.tap";
        case CalibrationMethod::narrowing:
            return "arrow.left.arrow.right";
    }
    return "";
}

// Takes every widget and item out of a layout; the widgets go once control returns to the
// event loop (one of them may be the button whose click is running).
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

// Draws its widget moved down by `offset` (up when negative, clipped to the widget) and at
// `opacity`: a step coming or going.
class SlideFade : public QGraphicsEffect {
  public:
    using QGraphicsEffect::QGraphicsEffect;
    void set(double offset, double opacity) {
        offset_ = offset;
        opacity_ = opacity;
        update();
    }

  protected:
    void draw(QPainter* painter) override {
        QPoint at;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &at, NoPad);
        painter->save();
        painter->setOpacity(opacity_);
        painter->drawPixmap(QPointF(at) + QPointF(0, offset_), pixmap);
        painter->restore();
    }

  private:
    double offset_ = 0;
    double opacity_ = 1;
};

}  // namespace

CalibrationSheet::CalibrationSheet(AppModel& model, const Theme& theme, double room,
                                   QWidget* parent)
    : PopoverChrome(theme, width, room, corner, parent), model_(model), theme_(theme) {
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("calibrationColumn"));
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(16);
    column_->setFixedWidth(static_cast<int>(width));
    setContent(column_);
    setFocusPolicy(Qt::StrongFocus);
    calibratorWatch_ = model_.calibrator.observe([this] { follow(); });
    rowsWatch_ = model_.rows.observe([this] { refresh(); });
    follow();
}

CalibrationSheet::~CalibrationSheet() {
    FrameClock::shared().unsubscribe(this);
}

void CalibrationSheet::setTheme(const Theme& theme) {
    theme_ = theme;
    PopoverChrome::setTheme(theme);
    // Every part is built with the theme's shades: build them again, in place.
    shown_.clear();
    refresh();
}

std::shared_ptr<Calibrator> CalibrationSheet::current() const {
    return std::dynamic_pointer_cast<Calibrator>(model_.calibrator());
}

void CalibrationSheet::follow() {
    std::shared_ptr<Calibrator> c = current();
    if (c != watched_.lock() || !c) {
        stepsWatch_ = c ? c->observe([this] { refresh(); }) : Subscription();
        watched_ = c;
    }
    refresh();
}

void CalibrationSheet::refresh() {
    std::shared_ptr<Calibrator> c = current();
    if (!c) {
        finishTransition();
        if (!shown_.empty() || layout_->count() > 0) clear(layout_);
        shown_.clear();
        identity_.clear();
        remeasure();
        return;
    }
    const std::string state = shownState(*c);
    if (state == shown_) return;
    shown_ = state;
    rebuild(*c);
    for (SheetButton* button : column_->findChildren<SheetButton*>())
        button->installEventFilter(this);
}

std::string CalibrationSheet::shownState(Calibrator& c) const {
    std::string s = SheetTexts::stepIdentity(c.phase(), c.chosenMethod());
    s += '|' + c.phase().text + '|' + SheetTexts::wholeNumber(c.phase().ms * 1000);
    s += '|' + SheetTexts::named(model_, c.slot()) + '|' +
         SheetTexts::named(model_, c.referenceSlot());
    s += '|' + std::string(rawValue(c.chosenMethod()));
    s += '|' + std::to_string(c.progressTaps()) + '|' +
         SheetTexts::wholeNumber(c.tapSpreadMs().value_or(-1) * 1000);
    s += '|' + SheetTexts::wholeNumber(c.search().low * 1000) + '|' +
         SheetTexts::wholeNumber(c.search().high * 1000) + '|' + std::to_string(c.search().rounds);
    s += '|' + std::to_string(c.playingCandidate().value_or(-1));
    s += MicCapture::isAvailable() ? "|mic" : "|nomic";
    const std::optional<int> slot = c.slot();
    s += slot && model_.rows()[*slot].delayMs != 0 ? "|delay" : "|nodelay";
    return s;
}

void CalibrationSheet::rebuild(Calibrator& c) {
    const std::string previous = identity_;
    identity_ = SheetTexts::stepIdentity(c.phase(), c.chosenMethod());
    const bool moving = !previous.empty() && previous != identity_ && Motion::animationsOn();
    finishTransition();
    // The old step stays, out of the layout, for as long as it takes to leave.
    QWidget* leaving = moving ? step_.data() : nullptr;
    if (leaving) layout_->removeWidget(leaving);
    clear(layout_);
    std::vector<QWidget*> parts = {header(c)};
    step_ = body(c);
    if (step_) {
        step_->setObjectName(q(identity_));
        parts.push_back(step_);
    }
    parts.push_back(footer(c));
    for (QWidget* part : parts) {
        layout_->addWidget(part);
        part->show();  // at once, not on a later turn of the event loop
    }
    column_->adjustSize();
    remeasure();
    if (moving) startTransition(leaving, step_);
}

void CalibrationSheet::startTransition(QWidget* leaving, QWidget* arriving) {
    leaving_ = leaving;
    arriving_ = arriving;
    if (leaving_) leaving_->setGraphicsEffect(new SlideFade(leaving_));
    if (arriving_) arriving_->setGraphicsEffect(new SlideFade(arriving_));
    FrameClock& clock = FrameClock::shared();
    transitionStart_ = clock.now();
    transitioning_ = true;
    stepTransition(transitionStart_);
    clock.subscribe(this, [this](double now) { stepTransition(now); });
}

void CalibrationSheet::stepTransition(double now) {
    const Fade progress{0, 1, transitionStart_, 0, transitionSec};
    if (progress.done(now)) {
        finishTransition();
        return;
    }
    const double p = progress.at(now);
    if (leaving_) {
        static_cast<SlideFade*>(leaving_->graphicsEffect())->set(-p * leaving_->height(), 1 - p);
    }
    if (arriving_) {
        static_cast<SlideFade*>(arriving_->graphicsEffect())->set((1 - p) * arriving_->height(), p);
    }
}

void CalibrationSheet::finishTransition() {
    if (!transitioning_) return;
    transitioning_ = false;
    FrameClock::shared().unsubscribe(this);
    if (leaving_) {
        leaving_->hide();
        leaving_->setParent(nullptr);
        leaving_->deleteLater();
    }
    if (arriving_) arriving_->setGraphicsEffect(nullptr);
    leaving_ = nullptr;
    arriving_ = nullptr;
}

QWidget* CalibrationSheet::header(Calibrator& c) {
    const SheetShades shade(theme_);
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(new SymbolView("metronome", 14, shade.accentInk()));
    QLabel* title = sheetLabel(SheetTexts::header(SheetTexts::named(model_, c.slot())),
                               Face::system(15, W::semibold), shade.ink(), true);
    title->setObjectName(QStringLiteral("header"));
    h->addWidget(title, 1);
    h->addSpacing(8);
    return row;
}

QWidget* CalibrationSheet::body(Calibrator& c) {
    const CalibrationPhase& phase = c.phase();
    switch (phase.kind) {
        case Kind::choosing:
            return chooser(c);
        case Kind::measuringReference:
        case Kind::measuringOutput:
            switch (c.chosenMethod()) {
                case CalibrationMethod::reported:
                    return nullptr;
                case CalibrationMethod::microphone:
                    return listening(c);
                case CalibrationMethod::tapping:
                    return tapping(c);
                case CalibrationMethod::narrowing:
                    return comparing(c);
            }
            return nullptr;
        case Kind::comparing:
            return comparing(c);
        case Kind::done:
            return result(c, phase.ms);
        case Kind::failed:
            return failure(phase.text);
    }
    return nullptr;
}

QWidget* CalibrationSheet::chooser(Calibrator& c) {
    const SheetShades shade(theme_);
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    v->addWidget(
        sheetLabel(SheetTexts::measuredAgainst(SheetTexts::named(model_, c.referenceSlot())),
                   Face::system(12.5), shade.quietInk(), true));
    for (CalibrationMethod method : allCalibrationMethods()) v->addWidget(methodRow(c, method));
    shownMethod_ = c.chosenMethod();
    return area;
}

QWidget* CalibrationSheet::methodRow(Calibrator& c, CalibrationMethod method) {
    const SheetShades shade(theme_);
    const bool available = method != CalibrationMethod::microphone || MicCapture::isAvailable();
    const bool selected = c.chosenMethod() == method;
    auto* button = new SheetButton(selected ? shade.accent(0.12) : shade.wash(),
                                   selected ? shade.accent(0.4) : QColor(Qt::transparent),
                                   SheetButton::Shape::rounded, 10);
    // A change of method eases the two rows' looks over the step change's 0.26 s.
    if (shownMethod_ && *shownMethod_ != c.chosenMethod()) {
        if (selected)
            button->easeFrom(shade.wash(), Qt::transparent, transitionSec);
        else if (method == *shownMethod_)
            button->easeFrom(shade.accent(0.12), shade.accent(0.4), transitionSec);
    }
    button->setObjectName(QString::fromLatin1(rawValue(method)));
    button->setEnabled(available);
    button->setAccessibleName(q(title(method)));
    button->setCheckable(true);
    button->setChecked(selected);
    auto* h = new QHBoxLayout(button);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(10);
    auto* icon = new QWidget;
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setFixedWidth(18);
    auto* iconLayout = new QVBoxLayout(icon);
    iconLayout->setContentsMargins(2, 1, 2, 0);
    iconLayout->addWidget(
        new SymbolView(symbolOf(method), 13, selected ? shade.accentInk() : shade.quietInk()));
    iconLayout->addStretch(1);
    h->addWidget(icon, 0, Qt::AlignTop);
    auto* words = new QWidget;
    words->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* v = new QVBoxLayout(words);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(sheetLabel(title(method), Face::system(13, W::medium),
                               available ? shade.ink() : shade.quietInk(), false));
    line->addWidget(sheetLabel(cost(method), Face::system(10.5), shade.quietInk(), false));
    line->addStretch(1);
    v->addLayout(line);
    v->addWidget(sheetLabel(
        available ? blurb(method) : ondrel::tr("This computer has no microphone available."),
        Face::system(11.5), shade.quietInk(), true));
    h->addWidget(words, 1);
    QObject::connect(button, &QAbstractButton::clicked, this, [this, method] {
        auto now = current();
        const bool can = method != CalibrationMethod::microphone || MicCapture::isAvailable();
        if (now && can) now->setMethod(method);
    });
    return button;
}

QWidget* CalibrationSheet::result(Calibrator& c, double ms) {
    const SheetShades shade(theme_);
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(new SymbolView("checkmark.circle.fill", 16, shade.accentInk()));
    QLabel* value = sheetLabel(SheetTexts::result(ms, SheetTexts::named(model_, c.referenceSlot())),
                               Face::system(14, W::semibold), shade.ink(), true);
    value->setObjectName(QStringLiteral("result"));
    line->addWidget(value, 1);
    v->addLayout(line);
    const std::optional<int> slot = c.slot();
    const bool replaces = slot && model_.rows()[*slot].delayMs != 0;
    QLabel* why = sheetLabel(SheetTexts::resultExplanation(replaces), Face::system(11.5),
                             shade.quietInk(), true);
    why->setObjectName(QStringLiteral("explanation"));
    v->addWidget(why);
    return area;
}

QWidget* CalibrationSheet::failure(const std::string& text) {
    const SheetShades shade(theme_);
    auto* area = new QWidget;
    auto* h = new QHBoxLayout(area);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(new SymbolView("exclamationmark.triangle.fill", 15, shade.fault()), 0,
                 Qt::AlignTop);
    QLabel* words = sheetLabel(text, Face::system(12.5), shade.bodyInk(), true);
    words->setObjectName(QStringLiteral("failure"));
    h->addWidget(words, 1);
    return area;
}

QWidget* CalibrationSheet::footer(Calibrator& c) {
    const SheetShades shade(theme_);
    const Kind kind = c.phase().kind;
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    if (kind != Kind::choosing) {
        auto* back =
            new SheetButton(q(ondrel::tr("Back")), Face::system(12.5, W::medium), shade.quietInk(),
                            Qt::transparent, SheetButton::Shape::capsule, 0, 0, 32);
        back->setObjectName(QStringLiteral("back"));
        QObject::connect(back, &QAbstractButton::clicked, this, [this] {
            if (auto now = current()) now->back();
        });
        h->addWidget(back);
    }
    h->addStretch(1);
    const bool ended = kind == Kind::done || kind == Kind::failed;
    auto* cancel = new SheetButton(q(ended ? ondrel::tr("Discard") : ondrel::tr("Cancel")),
                                   Face::system(12.5, W::medium), shade.bodyInk(), shade.capsule(),
                                   SheetButton::Shape::capsule, 0, 16, 32);
    cancel->setObjectName(QStringLiteral("cancel"));
    QObject::connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (auto now = current()) {
            now->cancel();
            model_.setCalibrator(nullptr);
        }
    });
    h->addWidget(cancel);
    if (kind == Kind::choosing) {
        h->addWidget(primary(ondrel::tr("Start"), [this] {
            if (auto now = current()) now->begin();
        }));
    } else if (kind == Kind::done) {
        h->addWidget(primary(ondrel::tr("Use it"), [this] { model_.applyCalibration(); }));
    } else if (kind == Kind::failed) {
        h->addWidget(primary(ondrel::tr("Try again"), [this] { model_.restartCalibration(); }));
    }
    return row;
}

QWidget* CalibrationSheet::primary(const std::string& title, std::function<void()> action) {
    const SheetShades shade(theme_);
    auto* button = new SheetButton(q(title), Face::system(12.5, W::medium), shade.accentInk(),
                                   shade.accent(0.16), SheetButton::Shape::capsule, 0, 18, 32);
    button->setObjectName(QStringLiteral("primary"));
    QObject::connect(button, &QAbstractButton::clicked, this, std::move(action));
    return button;
}

bool CalibrationSheet::isTapKey(const QKeyEvent& key) const {
    auto c = current();
    const bool tapping =
        c && c->phase().isMeasuring() && c->chosenMethod() == CalibrationMethod::tapping;
    return tapping && key.key() == Qt::Key_Space && key.modifiers() == Qt::NoModifier;
}

// Space taps even where the window has a Space shortcut of its own.
bool CalibrationSheet::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isTapKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return PopoverChrome::event(event);
}

// While tapping, Space taps also when a button holds the keyboard (it would press the button).
bool CalibrationSheet::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (key && dynamic_cast<SheetButton*>(watched) && isTapKey(*static_cast<QKeyEvent*>(event))) {
        if (event->type() == QEvent::KeyPress) keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return PopoverChrome::eventFilter(watched, event);
}

void CalibrationSheet::keyPressEvent(QKeyEvent* event) {
    // Escape leaves as Cancel (or Discard) does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (auto now = current()) {
            now->cancel();
            model_.setCalibrator(nullptr);
        }
        event->accept();
        return;
    }
    if (isTapKey(*event)) {
        if (!event->isAutoRepeat()) {
            if (auto c = current()) c->tap();
        }
        event->accept();
        return;
    }
    PopoverChrome::keyPressEvent(event);
}

}  // namespace ondrel
