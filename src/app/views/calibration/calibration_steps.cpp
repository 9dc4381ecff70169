// The three steps the sheet shows while a method runs: listening (the microphone), tapping and
// comparing (A/B rounds).

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/views/calibration/calibration_sheet.h"
#include "app/views/calibration/sheet_parts.h"
#include "app/views/calibration/sheet_shades.h"
#include "app/views/calibration/sheet_texts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

using Kind = CalibrationPhase::Kind;
using W = Face::Weight;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The row a measuring step names: the reference while it is measured, else the output.
std::optional<int> namedSlot(const Calibrator& c) {
    return c.phase().is(Kind::measuringReference) ? c.referenceSlot() : c.slot();
}

}  // namespace

QWidget* CalibrationSheet::listening(Calibrator& c) {
    const SheetShades shade(theme_);
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(new SpinnerView(shade.quietInk()));
    QLabel* who = sheetLabel(SheetTexts::listening(SheetTexts::named(model_, namedSlot(c))),
                             Face::system(12.5), shade.bodyInk(), true);
    who->setObjectName(QStringLiteral("listening"));
    line->addWidget(who, 1);
    v->addLayout(line);
    v->addWidget(
        sheetLabel(ondrel::tr("Keep the room quiet for a moment. You will hear two short sweeps."),
                   Face::system(11.5), shade.quietInk(), true));
    return area;
}

QWidget* CalibrationSheet::tapping(Calibrator& c) {
    const SheetShades shade(theme_);
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    QLabel* sentence =
        sheetLabel(SheetTexts::tappingRichText(SheetTexts::named(model_, namedSlot(c))),
                   Face::system(12.5), shade.bodyInk(), true, nullptr, true);
    sentence->setObjectName(QStringLiteral("tapSentence"));
    v->addWidget(sentence);
    auto* tap =
        new SheetButton(q(ondrel::tr("Tap")), Face::system(15, W::semibold), shade.accentInk(),
                        shade.accent(0.16), SheetButton::Shape::rounded, 12, 0, 54);
    tap->setObjectName(QStringLiteral("tap"));
    tap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(tap, &QAbstractButton::pressed, this, [this] {
        if (auto now = current()) now->tap();
    });
    v->addWidget(tap);
    auto* progress = new QHBoxLayout;
    progress->setSpacing(6);
    QLabel* count = sheetLabel(SheetTexts::tapCount(c.progressTaps()), Face::systemMono(11.5),
                               shade.quietInk(), false);
    count->setObjectName(QStringLiteral("tapCount"));
    progress->addWidget(count);
    bool ragged = false;
    if (auto status = SheetTexts::tapStatus(c.progressTaps(), c.tapSpreadMs(), &ragged)) {
        QLabel* steady = sheetLabel(*status, Face::system(11.5),
                                    ragged ? shade.fault() : shade.quietInk(), false);
        steady->setObjectName(QStringLiteral("tapStatus"));
        progress->addWidget(steady);
    }
    progress->addStretch(1);
    QColor hint = shade.quietInk();
    hint.setAlphaF(hint.alphaF() * 0.7f);
    progress->addWidget(
        sheetLabel(ondrel::tr("space bar works too"), Face::system(11), hint, false));
    v->addLayout(progress);
    return area;
}

QWidget* CalibrationSheet::comparing(Calibrator& c) {
    const SheetShades shade(theme_);
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    QLabel* round =
        sheetLabel(SheetTexts::round(c.search().rounds), Face::system(12.5), shade.bodyInk(), true);
    round->setObjectName(QStringLiteral("round"));
    v->addWidget(round);
    auto* candidates = new QHBoxLayout;
    candidates->setSpacing(10);
    const double low = c.search().low;
    const double high = c.search().high;
    for (int index = 0; index < 2; ++index) {
        const double value = index == 0 ? low + (high - low) * 0.25 : high - (high - low) * 0.25;
        const bool playing = c.playingCandidate() == index;
        auto* button = new SheetButton(playing ? shade.accent(0.2) : shade.wash(), Qt::transparent,
                                       SheetButton::Shape::rounded, 10);
        button->setObjectName(index == 0 ? QStringLiteral("candidateA")
                                         : QStringLiteral("candidateB"));
        button->setFixedHeight(48);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const std::string letter = index == 0 ? ondrel::tr("A") : ondrel::tr("B");
        button->setAccessibleName(q(letter + " " + SheetTexts::candidateValue(value)));
        auto* label = new QVBoxLayout(button);
        label->setContentsMargins(0, 4, 0, 4);
        label->setSpacing(2);
        QLabel* name = sheetLabel(letter, Face::system(15, W::semibold), shade.ink(), false);
        name->setAlignment(Qt::AlignCenter);
        label->addWidget(name);
        QLabel* ms = sheetLabel(SheetTexts::candidateValue(value), Face::systemMono(11),
                                shade.quietInk(), false);
        ms->setAlignment(Qt::AlignCenter);
        ms->setObjectName(QStringLiteral("value"));
        label->addWidget(ms);
        QObject::connect(button, &QAbstractButton::clicked, this, [this, index] {
            if (auto now = current()) now->playCandidate(index);
        });
        candidates->addWidget(button, 1);
    }
    v->addLayout(candidates);
    auto* answers = new QHBoxLayout;
    answers->setSpacing(8);
    QWidget* a = choiceButton(ondrel::tr("A was tighter"), [this] {
        if (auto now = current()) now->choose(NarrowingSearch::Choice::a);
    });
    a->setObjectName(QStringLiteral("chooseA"));
    QWidget* b = choiceButton(ondrel::tr("B was tighter"), [this] {
        if (auto now = current()) now->choose(NarrowingSearch::Choice::b);
    });
    b->setObjectName(QStringLiteral("chooseB"));
    answers->addWidget(a, 1);
    answers->addWidget(b, 1);
    v->addLayout(answers);
    auto* unsure =
        new SheetButton(q(ondrel::tr("Cannot tell them apart")), Face::system(11.5),
                        shade.quietInk(), Qt::transparent, SheetButton::Shape::capsule, 0, 0, 24);
    unsure->setObjectName(QStringLiteral("cannotTell"));
    QObject::connect(unsure, &QAbstractButton::clicked, this, [this] {
        if (auto now = current()) now->choose(NarrowingSearch::Choice::cannotTell);
    });
    v->addWidget(unsure, 0, Qt::AlignLeft);
    return area;
}

QWidget* CalibrationSheet::choiceButton(const std::string& title, std::function<void()> action) {
    const SheetShades shade(theme_);
    auto* button = new SheetButton(q(title), Face::system(12.5, W::medium), shade.ink(),
                                   shade.capsule(), SheetButton::Shape::capsule, 0, 0, 32);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(button, &QAbstractButton::clicked, this, std::move(action));
    return button;
}

}  // namespace ondrel
