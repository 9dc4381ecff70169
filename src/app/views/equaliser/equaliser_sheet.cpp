#include "app/views/equaliser/equaliser_sheet.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/equaliser/centred_track.h"
#include "app/views/equaliser/eq_number.h"
#include "app/views/equaliser/eq_words.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/painted_text.h"
#include "app/views/kit/symbol_paths.h"
#include "core/engine/multi_output_engine.h"
#include "core/settings/eq_preset.h"
#include "core/system/localized_text.h"
#include "platform/clock/clock.h"
#include "stagekit/face.h"
#include "uikit/motion.h"

namespace ondrel {

namespace {

QString text(const char* english) {
    return QCoreApplication::translate("EqualiserSheet", english);
}

double paper(const Palette& p, double light, double dark) {
    return p.isPaper ? light : dark;
}

constexpr int kMargin = 20;
constexpr int kLabelWidth = 52;

}  // namespace

// The capsule that says the equaliser clips: a triangle and "Clipping" in the fault colour. It
// comes and goes scaling from 0.9 about its centre as it fades, over 0.2 s.
class EqualiserSheet::ClipMark : public QWidget {
  public:
    ClipMark(const Theme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
        const QFont font = Face::system(11, Face::Weight::medium);
        const double words = QFontMetricsF(font).horizontalAdvance(title());
        setFixedSize(int(std::ceil(9 + 12 + 4 + words + 9)), 22);
        setAccessibleName(title());
        hide();
        shown_.setOnFrame([this] {
            if (shown_.target() == 0 && shown_.value() <= 0) hide();
        });
    }
    static QString title() { return text("Clipping"); }
    // At once when `animated` is false (reduced motion, or the sheet not on screen).
    void setPresent(bool present, bool animated) {
        if (present) show();
        shown_.setTarget(present ? 1 : 0, animated ? 0.2 : 0);
        if (!present && shown_.value() <= 0) hide();
    }
    double shown() const { return shown_.value(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double shown = shown_.value();
        painter.setOpacity(shown);
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(0.9 + 0.1 * shown, 0.9 + 0.1 * shown);
        painter.translate(-centre);
        const RGB fault = theme_.palette.fault;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fault.color(0.13));
        painter.drawRoundedRect(QRectF(rect()), 11, 11);
        paintSymbol(painter, "exclamationmark.triangle.fill",
                    readingRect(*this, QRectF(9, 5, 12, 12)), fault.color());
        painter.setFont(Face::system(11, Face::Weight::medium));
        painter.setPen(fault.color());
        const QRectF words =
            readingRect(*this, QRectF(9 + 12 + 4, 0, width() - 9 - 12 - 4 - 9, height()));
        painter.drawText(words, readingAlignment(*this, Qt::AlignLeft | Qt::AlignVCenter), title());
    }

  private:
    Theme theme_;
    Tween shown_{this, 0, 0.2};
};

namespace {

QLabel* lineLabel(const QString& words, const Theme& theme, QWidget* parent) {
    auto* label = new QLabel(words, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Face::system(11, Face::Weight::medium));
    const Palette& p = theme.palette;
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, p.ink.color(paper(p, 0.66, 0.56)));
    label->setPalette(colours);
    label->setFixedWidth(kLabelWidth);
    return label;
}

void setInk(QLabel* label, QColor ink) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, ink);
    label->setPalette(colours);
}

}  // namespace

RGB EqualiserSheet::colorFor(const AppModel& model, const EQTarget& target, const Theme& theme) {
    const auto& rows = model.rows();
    if (target.isRow() && target.slot >= 0 && target.slot < int(rows.size())) {
        return theme.hue(rows[size_t(target.slot)].hue);
    }
    return theme.accent();
}

double EqualiserSheet::roomFor(int windowHeight) {
    return std::max(windowHeight - 56.0, 200.0);
}

EqualiserSheet::EqualiserSheet(AppModel& model, EQTarget target, const Theme& theme, RGB color,
                               double room, QWidget* parent)
    : PopoverChrome(theme, width, room, corner, parent),
      model_(model),
      target_(target),
      theme_(theme),
      color_(color) {
    setObjectName("equaliserSheet");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(14);
    column->addWidget(makeHeader());
    curve_ = new EQCurveView(
        theme_, color_, analyser_,
        {
            [this](int i) { select(i); },
            [this](int i, const EQBand& b) { model_.setEQBand(target_, i, b); },
            [this](int i) {
                model_.setEQBand(target_, i, EQSettings::flatBands()[size_t(std::clamp(i, 0, 5))]);
            },
            [this] { switchOn(); },
            [this](std::span<float> window, double delaySeconds) {
                model_.engine().fillRecentSamples(window, delaySeconds);
            },
        },
        content);
    column->addWidget(curve_);
    column->addWidget(makeBandLine());
    column->addWidget(makePreampLine());
    column->addWidget(makeFooter());
    content->setFixedWidth(int(width));
    setContent(content);

    presetsList_ = new DropdownList(theme_, color_, this);
    presetsList_->setOnClosed([this] {
        presetsOpen_ = false;
        presetsButton_->setOpen(false);
    });
    kindsList_ = new DropdownList(theme_, color_, this);
    kindsList_->setOnClosed([this] {
        kindsOpen_ = false;
        kindButton_->setOpen(false);
    });

    const auto follow = [this] { refresh(); };
    subscriptions_.push_back(model_.rows.observe(follow));
    subscriptions_.push_back(model_.masterEQ.observe(follow));
    subscriptions_.push_back(model_.masterEQClippedAt.observe(follow));
    subscriptions_.push_back(model_.isRunning.observe(follow));
    // A clip mark ages out without the model changing.
    ageing_ = new QTimer(this);
    connect(ageing_, &QTimer::timeout, this, [this] { refresh(); });
    ageing_->start(250);
    refresh();
}

EqualiserSheet::~EqualiserSheet() = default;

// ---- the parts ------------------------------------------------------------------------------

QWidget* EqualiserSheet::makeHeader() {
    const Palette& p = theme_.palette;
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(text("Equaliser"), header);
    title->setFont(Face::system(15, Face::Weight::semibold));
    setInk(title, p.ink.color());
    titles->addWidget(title);
    subtitle_ = new QLabel(header);
    subtitle_->setTextFormat(Qt::PlainText);  // the output's name comes from outside
    subtitle_->setFont(Face::system(11.5));
    setInk(subtitle_, p.ink.color(paper(p, 0.76, 0.64)));
    subtitle_->setMaximumWidth(260);
    titles->addWidget(subtitle_);
    row->addLayout(titles);
    row->addStretch(1);
    row->addSpacing(8);
    clipMark_ = new ClipMark(theme_, header);
    clipMark_->hide();
    row->addWidget(clipMark_);
    presetsButton_ = new DisclosureButton(theme_, false, header);
    presetsButton_->setTitle(text("Presets"));
    connect(presetsButton_, &QAbstractButton::clicked, this, [this] { togglePresets(); });
    row->addWidget(presetsButton_);
    toggle_ = new KnobToggle(color_, header);
    toggle_->setAccessibleName(text("Equaliser"));
    connect(toggle_, &QAbstractButton::clicked, this, [this] {
        EQSettings next = current();
        next.enabled = !next.enabled;
        store(next);
    });
    row->addWidget(toggle_);
    return header;
}

QWidget* EqualiserSheet::makeBandLine() {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    bandLabel_ = lineLabel(QString(), theme_, line);
    row->addWidget(bandLabel_);
    kindButton_ = new DisclosureButton(theme_, true, line);
    connect(kindButton_, &QAbstractButton::clicked, this, [this] { toggleKinds(); });
    row->addWidget(kindButton_);
    row->addStretch(1);
    frequency_ = new EQNumber({EQWords::frequencyLabel(EQKind::peak), QStringLiteral("Hz"),
                               EQBand::frequencyRange, true, 0},
                              theme_, line);
    frequency_->setChange([this](double v) {
        EQBand b = band();
        b.frequency = v;
        editBand(b);
    });
    gain_ = new EQNumber({text("Gain"), QStringLiteral("dB"), EQBand::gainRange, false, 1}, theme_,
                         line);
    gain_->setChange([this](double v) {
        EQBand b = band();
        b.gainDb = v;
        editBand(b);
    });
    q_ = new EQNumber({QStringLiteral("Q"), QString(), EQBand::qRange, true, 2}, theme_, line);
    q_->setChange([this](double v) {
        EQBand b = band();
        b.q = v;
        editBand(b);
    });
    row->addWidget(frequency_);
    row->addWidget(gain_);
    row->addWidget(q_);
    return line;
}

QWidget* EqualiserSheet::makePreampLine() {
    const Palette& p = theme_.palette;
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(lineLabel(text("Preamp"), theme_, line));
    preamp_ = new CentredTrack(150, EQSettings::preampRange, color_.color(), theme_, line);
    preamp_->setAccessibleName(text("Preamp"));
    preamp_->setWrite([this](double db) { model_.setEQPreamp(target_, db); });
    row->addWidget(preamp_);
    preampLabel_ = new QLabel(line);
    preampLabel_->setFont(Face::systemMono(12));
    preampLabel_->setFixedWidth(50);
    row->addWidget(preampLabel_);
    auto_ = new GlassPill(text("Auto"), p.ink.color(paper(p, 0.86, 0.74)),
                          p.ink.color(paper(p, 0.075, 0.09)), p.ink.color(paper(p, 0.10, 0.12)), 30,
                          line);
    auto_->setToolTip(text("Drops the preamp just far enough that the lift cannot clip"));
    connect(auto_, &QAbstractButton::clicked, this, [this] { model_.applyAutoPreamp(target_); });
    row->addWidget(auto_);
    row->addStretch(1);
    return line;
}

QWidget* EqualiserSheet::makeFooter() {
    const Palette& p = theme_.palette;
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    const QColor base = p.ink.color(paper(p, 0.06, 0.07));
    const QColor hover = p.ink.color(paper(p, 0.075, 0.09));
    reset_ =
        new GlassPill(text("Reset"), p.ink.color(paper(p, 0.86, 0.74)), base, hover, 30, footer);
    connect(reset_, &QAbstractButton::clicked, this, [this] { store(EQSettings::flat()); });
    row->addWidget(reset_);
    copy_ = new GlassPill(text("Copy to every output"), p.ink.color(paper(p, 0.86, 0.74)), base,
                          hover, 30, footer);
    copy_->setToolTip(text("Gives every other output this same curve"));
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        if (target_.isRow()) model_.copyEQToAllOutputs(target_.slot);
    });
    row->addWidget(copy_);
    row->addStretch(1);
    const RGB accent = theme_.accent();
    done_ = new GlassPill(text("Done"), p.accentInk.color(), accent.color(0.16), accent.color(0.24),
                          32, footer);
    connect(done_, &QAbstractButton::clicked, this, [this] {
        // The host removes the sheet when the target clears; it may be this very click.
        model_.setEqTarget(std::nullopt);
    });
    row->addWidget(done_);
    return footer;
}

// ---- reading and writing the model --------------------------------------------------------------

EQSettings EqualiserSheet::current() const {
    return model_.eq(target_);
}

EQBand EqualiserSheet::band() const {
    const EQSettings eq = current();
    return selected_ >= 0 && selected_ < EQSettings::bandCount ? eq.bands[size_t(selected_)]
                                                               : EQSettings::flatBands()[0];
}

EQBand EqualiserSheet::flat() const {
    return selected_ >= 0 && selected_ < EQSettings::bandCount
               ? EQSettings::flatBands()[size_t(selected_)]
               : EQSettings::flatBands()[0];
}

void EqualiserSheet::store(const EQSettings& eq) {
    if (target_.isRow()) {
        model_.setEQ(target_.slot, eq);
        return;
    }
    model_.setMasterEQ(eq);
    model_.settings().setMasterEQ(eq);
    model_.engine().setMasterEQ(eq);
}

void EqualiserSheet::switchOn() {
    EQSettings eq = current();
    if (eq.enabled) return;
    eq.enabled = true;
    store(eq);
}

void EqualiserSheet::editBand(const EQBand& b) {
    model_.setEQBand(target_, selected_, b);
    switchOn();
}

void EqualiserSheet::select(int b) {
    if (b == selected_) return;
    selected_ = b;
    refresh();
}

bool EqualiserSheet::clipping() const {
    if (target_.isRow()) return model_.isEQClipping(target_.slot);
    const std::optional<double> at = model_.masterEQClippedAt();
    return at && monotonicNow() - *at < clipMarkSec;
}

std::vector<DropdownItem> EqualiserSheet::presetItems() {
    const std::optional<std::string> matched = model_.matchedEQPreset(target_);
    std::vector<DropdownItem> items;
    for (const EQPreset& preset : EQPreset::all()) {
        items.push_back({QString::fromStdString(preset.id), EQWords::presetName(preset),
                         EQWords::presetDetail(preset), matched == preset.id,
                         [this, settings = preset.settings] {
                             store(settings);
                             presetsList_->hide();
                         }});
    }
    return items;
}

std::vector<DropdownItem> EqualiserSheet::kindItems() {
    const EQKind chosen = band().kind;
    std::vector<DropdownItem> items;
    for (const EQKind kind : allEQKinds()) {
        items.push_back({QString::fromUtf8(rawValue(kind)), EQWords::kindTitle(kind),
                         EQWords::kindDetail(kind), kind == chosen, [this, kind] {
                             EQBand b = band();
                             b.kind = kind;
                             model_.setEQBand(target_, selected_, b);
                             switchOn();
                             kindsList_->hide();
                         }});
    }
    return items;
}

void EqualiserSheet::togglePresets() {
    if (presetsOpen_) {
        presetsList_->hide();
        return;
    }
    presetsOpen_ = true;
    presetsButton_->setOpen(true);
    presetsList_->setItems(presetItems());
    presetsList_->openBelow(presetsButton_);
}

void EqualiserSheet::toggleKinds() {
    if (kindsOpen_) {
        kindsList_->hide();
        return;
    }
    kindsOpen_ = true;
    kindButton_->setOpen(true);
    kindsList_->setItems(kindItems());
    kindsList_->openBelow(kindButton_);
}

void EqualiserSheet::refresh() {
    const Palette& p = theme_.palette;
    const EQSettings eq = current();
    const auto& rows = model_.rows();
    const bool rowInRange = target_.isRow() && target_.slot >= 0 && target_.slot < int(rows.size());

    const QString name =
        target_.master ? text("Master") : QString::fromStdString(model_.rowName(target_.slot));
    // A long name is cut with "…" (the sentence's end stays), whole in the tooltip.
    const QFontMetricsF metrics(subtitle_->font());
    const QString off =
        QString::fromStdString(trFormat("%@ · off", {isolated(std::string("\x01"))}));
    const double room = subtitle_->maximumWidth() -
                        (eq.enabled ? 0 : metrics.horizontalAdvance(QString(off).remove(u'\x01')));
    const QString shownName = metrics.elidedText(name, Qt::ElideRight, std::max(0.0, room));
    subtitle_->setText(eq.enabled ? shownName : QString(off).replace(u'\x01', shownName));
    subtitle_->setToolTip(shownName != name ? name.toHtmlEscaped() : QString());
    clipMark_->setPresent(clipping(),
                          isVisible() && Motion::animationsOn() && !kitValues().reduceMotion);
    toggle_->setChecked(eq.enabled);
    toggle_->setToolTip(eq.enabled ? text("Turn the equaliser off")
                                   : text("Turn the equaliser on"));

    const EQBand b = band();
    const EQBand neutral = flat();
    bandLabel_->setText(
        QString::fromStdString(trFormat("Band %lld", {std::to_string(selected_ + 1)})));
    kindButton_->setTitle(EQWords::kindTitle(b.kind));
    kindButton_->setToolTip(EQWords::kindDetail(b.kind));
    frequency_->setTitle(EQWords::frequencyLabel(b.kind));
    frequency_->setValue(b.frequency, neutral.frequency, true);
    gain_->setValue(b.gainDb, neutral.gainDb, usesGain(b.kind));
    q_->setValue(b.q, neutral.q, b.kind != EQKind::off);

    preamp_->setValue(eq.preampDb);
    preampLabel_->setText(EQWords::preampText(eq.preampDb));
    setInk(preampLabel_, eq.preampDb == 0 ? p.ink.color(paper(p, 0.66, 0.56)) : p.ink.color());

    const bool flatNow = eq.isFlat();
    reset_->setEnabled(!flatNow);
    reset_->setInk(flatNow ? p.ink.color(paper(p, 0.52, 0.40)) : p.ink.color(paper(p, 0.86, 0.74)));
    copy_->setVisible(target_.isRow() && rows.size() > 1);

    EQCurveView::Inputs inputs;
    inputs.eq = eq;
    inputs.selected = selected_;
    inputs.running = model_.isRunning();
    if (rowInRange) {
        const RowState& row = rows[size_t(target_.slot)];
        inputs.sampleRate = model_.engine().outputRate(target_.slot);
        inputs.running = inputs.running && !row.disabled;
        const double back =
            (row.delayMs + row.streamLatencyMs + row.measuredLatencyMs + row.engineLateMs) / 1000.0;
        inputs.delaySeconds = back > 0 ? back : 0;
    } else if (target_.isRow()) {
        inputs.sampleRate = model_.engine().outputRate(target_.slot);
    }
    curve_->setInputs(inputs);

    if (presetsOpen_) presetsList_->setItems(presetItems());
    if (kindsOpen_) kindsList_->setItems(kindItems());
}

QWidget* EqualiserSheet::clipMark() const {
    return clipMark_;
}

double EqualiserSheet::clipMarkShown() const {
    return clipMark_->shown();
}

}  // namespace ondrel
