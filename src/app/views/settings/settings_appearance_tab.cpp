// The Appearance tab: the look of the whole application and the visualiser's style.

#include <QLabel>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/palette/choice_texts.h"
#include "app/views/settings/settings_controls.h"
#include "app/views/settings/settings_sheet.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

const char* appearanceSymbol(Appearance appearance) {
    switch (appearance) {
        case Appearance::autoMode:
            return "circle.lefthalf.filled";
        case Appearance::light:
            return "sun.max";
        case Appearance::dark:
            return "moon";
    }
    return "circle.lefthalf.filled";
}

const char* styleSymbol(VisualiserStyle style) {
    switch (style) {
        case VisualiserStyle::sheets:
            return "waveform.path";
        case VisualiserStyle::spectrum:
            return "chart.bar.fill";
        case VisualiserStyle::radial:
            return "circle.circle";
        case VisualiserStyle::scope:
            return "waveform.path.ecg";
        case VisualiserStyle::spectrogram:
            return "rectangle.grid.3x2";
        case VisualiserStyle::particles:
            return "sparkles";
        case VisualiserStyle::dolphins:
            return "fish";
    }
    return "waveform.path";
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

QWidget* SettingsSheet::makeAppearance() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 4);
    column->setSpacing(16);

    std::vector<SegmentSwitch::Segment> looks;
    for (Appearance a : allAppearances())
        looks.push_back({ChoiceTexts::name(a), appearanceSymbol(a), ChoiceTexts::tooltip(a)});
    appearance_ = new SegmentSwitch(
        theme_, looks, {34, 17, 0},
        [this](int index) { model_.setAppearance(allAppearances()[size_t(index)]); }, page);
    appearance_->setAccessibleName(q(ondrel::tr("Appearance")));
    column->addWidget(appearance_, 0, Qt::AlignLeading);

    note_ = textLabel({}, Face::system(12), settingsInk(theme_, 0.76, 0.64), page);
    column->addWidget(note_);

    QLabel* heading = textLabel(q(ondrel::tr("Waveform")), Face::system(12.5, Face::Weight::medium),
                                settingsInk(theme_, 0.86, 0.74), page);
    heading->setContentsMargins(0, 6, 0, 0);
    column->addWidget(heading);

    std::vector<SegmentSwitch::Segment> styles;
    for (VisualiserStyle s : allVisualiserStyles())
        styles.push_back({ChoiceTexts::name(s), styleSymbol(s), ChoiceTexts::tooltip(s)});
    visualiser_ = new SegmentSwitch(
        theme_, styles, {34, 0, 3},
        [this](int index) { model_.setVisualiserStyle(allVisualiserStyles()[size_t(index)]); },
        page);
    visualiser_->setAccessibleName(q(ondrel::tr("Waveform")));
    column->addWidget(visualiser_);
    refreshAppearance();
    return page;
}

void SettingsSheet::refreshAppearance() {
    if (!appearance_) return;
    const Appearance appearance = model_.appearance();
    appearance_->setSelected(int(appearance));
    visualiser_->setSelected(int(model_.visualiserStyle()));
    switch (appearance) {
        case Appearance::light:
            note_->setText(q(ondrel::tr("Always light, whatever your computer is set to.")));
            break;
        case Appearance::dark:
            note_->setText(q(ondrel::tr("Always dark, whatever your computer is set to.")));
            break;
        case Appearance::autoMode:
            note_->setText(theme_.palette.isPaper
                               ? q(ondrel::tr("Matches your computer. It's light right now."))
                               : q(ondrel::tr("Matches your computer. It's dark right now.")));
            break;
    }
    if (!tabPages_.empty()) fitHeight();
}

}  // namespace ondrel
