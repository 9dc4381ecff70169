#include "app/views/menubar/panel_apps.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/menubar/panel_app_row.h"
#include "app/views/menubar/panel_layout.h"
#include "app/views/menubar/panel_parts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "uikit/kit_accessible.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* header(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Face::system(11, Face::Weight::medium));
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleDescription(QStringLiteral("header"));
    return label;
}

void setInk(QWidget* label, QColor color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// The block card's symbol disc.
class CardSymbol : public QWidget {
  public:
    explicit CardSymbol(QWidget* parent) : QWidget(parent) {
        setFixedSize(28, 28);
        hideFromAccessibility(this);
    }
    void set(const char* symbol, QColor ink, QColor disc) {
        symbol_ = symbol;
        ink_ = ink;
        disc_ = disc;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc_);
        painter.drawEllipse(QRectF(rect()));
        paintSymbol(painter, symbol_, QRectF(8, 8, 12, 12), ink_);
    }

  private:
    const char* symbol_ = "info.circle";
    QColor ink_, disc_;
};

// The computer's volume note: a speaker glyph on the leading side of its text, both in the
// label's ink.
class VolumeNote : public QLabel {
  public:
    explicit VolumeNote(QWidget* parent) : QLabel(parent) {}

  protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LayoutDirectionChange) placeText();
        QLabel::changeEvent(event);
    }
    void showEvent(QShowEvent* event) override {
        placeText();
        QLabel::showEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        QPainter painter(this);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double y = (height() - kGlyph) / 2.0;
        paintSymbol(painter, "speaker.bars", QRectF(rtl ? width() - kGlyph : 0, y, kGlyph, kGlyph),
                    palette().color(QPalette::WindowText));
    }

  private:
    static constexpr int kGlyph = 11;
    void placeText() {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        setContentsMargins(rtl ? 0 : kGlyph + 5, 0, rtl ? kGlyph + 5 : 0, 0);
    }
};

}  // namespace

PanelApps::PanelApps(AppModel& model, const Theme& theme, std::function<void()> openMixer,
                     QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme), openMixerAction_(std::move(openMixer)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 0, 8, 8);
    column_->setSpacing(0);

    // The state card.
    card_ = new QWidget(this);
    card_->setFixedHeight(140);
    auto* cardRow = new QHBoxLayout(card_);
    cardRow->setContentsMargins(13, 13, 13, 13);
    cardRow->setSpacing(11);
    auto* symbol = new CardSymbol(card_);
    symbol->setObjectName(QStringLiteral("cardSymbol"));
    cardRow->addWidget(symbol, 0, Qt::AlignTop);
    auto* cardWords = new QVBoxLayout;
    cardWords->setSpacing(5);
    cardTitle_ = new QLabel(card_);
    cardTitle_->setFont(Face::system(13, Face::Weight::medium));
    cardTitle_->setTextFormat(Qt::PlainText);
    cardWords->addWidget(cardTitle_);
    cardBody_ = new QLabel(card_);
    cardBody_->setFont(Face::system(11.5));
    cardBody_->setWordWrap(true);
    cardBody_->setTextFormat(Qt::PlainText);
    cardWords->addWidget(cardBody_);
    cardLink_ = new PanelButton(
        0, Qt::transparent,
        [this](QPainter& painter, const QRectF& area, const PanelButton& button) {
            painter.setPen(theme_.palette.accentInk.color());
            painter.setFont(Face::system(12, Face::Weight::medium));
            painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeading, button.text());
        },
        card_);
    cardLink_->setFixedHeight(20);
    connect(cardLink_, &QAbstractButton::clicked, this, [this] {
        if (block_ == MixerBlock::stopped || block_ == MixerBlock::silent) {
            model_.restartMixer();
        } else if (openMixerAction_) {
            openMixerAction_();
        }
    });
    cardWords->addWidget(cardLink_, 0, Qt::AlignLeading);
    cardWords->addStretch(1);
    cardRow->addLayout(cardWords, 1);
    auto* cardFrame = new QVBoxLayout;
    cardFrame->setContentsMargins(4, 2, 4, 6);
    cardFrame->addWidget(card_);
    column_->addLayout(cardFrame);

    // The sections.
    sections_ = new QWidget(this);
    auto* sections = new QVBoxLayout(sections_);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);
    auto* groupsLine = new QWidget(sections_);
    groupsLine->setFixedHeight(28);
    auto* groupsRow = new QHBoxLayout(groupsLine);
    groupsRow->setContentsMargins(8, 0, 8, 0);
    groupsRow->setSpacing(6);
    groupsHeader_ = header(q(ondrel::tr("Groups")), groupsLine);
    groupsRow->addWidget(groupsHeader_);
    groupsRow->addStretch(1);
    volume_ = new VolumeNote(groupsLine);
    volume_->setFont(Face::system(11));
    volume_->setTextFormat(Qt::PlainText);
    volume_->setToolTip(
        q(ondrel::tr("The mixer works under the computer’s own volume and never changes it")));
    groupsRow->addWidget(volume_);
    sections->addWidget(groupsLine);

    chipStrip_ = new QScrollArea(sections_);
    chipStrip_->setFrameShape(QFrame::NoFrame);
    chipStrip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipStrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipStrip_->setFixedHeight(36);
    chipRow_ = new QWidget;
    auto* chips = new QHBoxLayout(chipRow_);
    chips->setContentsMargins(8, 2, 8, 8);
    chips->setSpacing(4);
    chips->addStretch(1);
    chipStrip_->setWidget(chipRow_);
    chipStrip_->setWidgetResizable(true);
    chipStrip_->viewport()->setAutoFillBackground(false);
    chipRow_->setAutoFillBackground(false);
    sections->addWidget(chipStrip_);

    playingHeader_ = header(q(ondrel::tr("Playing")), sections_);
    playingHeader_->setContentsMargins(8, 4, 8, 4);
    playingHeader_->setFixedHeight(22);
    sections->addWidget(playingHeader_);

    empty_ = new QLabel(
        q(ondrel::tr("Nothing is playing. Saved levels apply the moment an app makes a sound.")),
        sections_);
    empty_->setFont(Face::system(12));
    empty_->setWordWrap(true);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    empty_->setContentsMargins(46, 8, 8, 0);
    empty_->setFixedHeight(PanelLayout::appRowHeight);
    sections->addWidget(empty_);
    rowsColumn_ = new QVBoxLayout;
    rowsColumn_->setSpacing(0);
    sections->addLayout(rowsColumn_);

    openMixer_ = new PanelButton(
        12, PanelInk::rowHover(theme),
        [this](QPainter& painter, const QRectF& area, const PanelButton& button) {
            const bool rtl = button.layoutDirection() == Qt::RightToLeft;
            const QColor ink = PanelInk::strong(theme_);
            const double start = rtl ? area.right() - 8 - 28 : area.left() + 8;
            paintSymbol(painter, "macwindow", QRectF(start + 8, area.center().y() - 6, 12, 12),
                        ink);
            QRectF text = area.adjusted(8 + 38, 0, -8, 0);
            if (rtl) text = area.adjusted(8, 0, -(8 + 38), 0);
            painter.setPen(ink);
            painter.setFont(Face::system(12.5, Face::Weight::medium));
            const Qt::Alignment leading =
                (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
            const Qt::Alignment trailing =
                (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter;
            painter.drawText(text, leading, q(ondrel::tr("Open the mixer")));
            painter.setPen(PanelInk::faint(theme_));
            painter.setFont(Face::system(11));
            painter.drawText(text, trailing, q(ondrel::tr("Search, not playing, edit groups")));
        },
        sections_);
    openMixer_->setFixedHeight(PanelLayout::addRowHeight);
    openMixer_->setAccessibleName(q(ondrel::tr("Open the mixer")));
    connect(openMixer_, &QAbstractButton::clicked, this, [this] { openMixerAction_(); });
    sections->addWidget(openMixer_);
    column_->addWidget(sections_);
    column_->addStretch(1);
    refresh(theme);
}

void PanelApps::refresh(const Theme& theme) {
    theme_ = theme;
    block_ = MixerParts::currentBlock(model_);
    card_->setVisible(block_.has_value());
    sections_->setVisible(!block_.has_value());
    if (block_) {
        refreshCard();
    } else {
        refreshGroups();
        refreshRows();
    }
    openMixer_->setHoverColor(PanelInk::rowHover(theme));
    setInk(groupsHeader_, PanelInk::medium(theme));
    setInk(playingHeader_, PanelInk::medium(theme));
    setInk(empty_, PanelInk::medium(theme));
    setInk(volume_, PanelInk::faint(theme));
    setFixedHeight(naturalHeight());
    update();
}

void PanelApps::refreshCard() {
    const MixerBlockCopy copy = MixerParts::panelCopy(*block_);
    const Palette& p = theme_.palette;
    QColor ink, disc;
    if (copy.warning) {
        ink = p.fault.color();
        disc = p.fault.color(0.13);
    } else if (*block_ == MixerBlock::needsPermission) {
        ink = theme_.accent().color();
        disc = theme_.accent().color(0.16);
    } else {
        ink = PanelInk::strong(theme_);
        disc = PanelInk::hairline(theme_);
    }
    static_cast<CardSymbol*>(card_->findChild<QWidget*>(QStringLiteral("cardSymbol")))
        ->set(copy.icon, ink, disc);
    cardTitle_->setText(q(copy.title));
    cardBody_->setText(q(copy.body));
    setInk(cardTitle_, p.ink.color());
    setInk(cardBody_, PanelInk::strong(theme_));
    cardLink_->setVisible(copy.link.has_value());
    if (copy.link) {
        cardLink_->setText(q(*copy.link));
        cardLink_->setAccessibleName(q(*copy.link));
        cardLink_->setFixedWidth(int(std::ceil(QFontMetricsF(Face::system(12, Face::Weight::medium))
                                                   .horizontalAdvance(cardLink_->text()))) +
                                 2);
    }
}

void PanelApps::refreshGroups() {
    const std::optional<int> volume = model_.macVolumePercent();
    volume_->setVisible(volume.has_value());
    if (volume) {
        volume_->setText(
            q(trFormat("Computer volume %lld%, unchanged", {std::to_string(*volume)})));
    }
    const std::vector<MixerGroup>& groups = model_.mixer().groups;
    chipStrip_->setVisible(!groups.empty());
    while (chips_.size() > groups.size()) {
        delete chips_.back();
        chips_.pop_back();
    }
    auto* row = static_cast<QHBoxLayout*>(chipRow_->layout());
    while (chips_.size() < groups.size()) {
        auto* chip = new PanelGroupChip(model_, chipRow_);
        row->insertWidget(int(chips_.size()), chip);
        chips_.push_back(chip);
    }
    for (size_t i = 0; i < groups.size(); ++i) chips_[i]->setGroup(groups[i], theme_);
}

void PanelApps::refreshRows() {
    const std::vector<AppSource> playing = model_.playingApps();
    empty_->setVisible(playing.empty());
    while (rows_.size() > playing.size()) {
        delete rows_.back();
        rows_.pop_back();
    }
    while (rows_.size() < playing.size()) {
        auto* row = new MenuBarAppRow(model_, sections_);
        rowsColumn_->addWidget(row);
        rows_.push_back(row);
    }
    for (size_t i = 0; i < playing.size(); ++i)
        rows_[i]->setApp(playing[i].bundleID, theme_.hue(int(i)), theme_);
}

int PanelApps::naturalHeight() const {
    return PanelLayout::appsHeight(block_.has_value(), block_ ? 0 : static_cast<int>(rows_.size()),
                                   block_ ? 0 : static_cast<int>(chips_.size()));
}

void PanelApps::paintEvent(QPaintEvent*) {
    if (!block_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PanelInk::well(theme_));
    const QRect frame = card_->geometry();
    painter.drawRoundedRect(QRectF(frame), 14, 14);
}

}  // namespace ondrel
