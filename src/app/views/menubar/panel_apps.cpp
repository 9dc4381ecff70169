#include "app/views/menubar/panel_apps.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/menubar/panel_layout.h"
#include "app/views/menubar/panel_parts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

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

void setInk(QLabel* label, QColor color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

}  // namespace

PanelApps::PanelApps(AppModel& model, const Theme& theme, std::function<void()> openMixer,
                     QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme), openMixerAction_(std::move(openMixer)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 0, 8, 8);
    column_->setSpacing(0);

    groupsHeader_ = header(q(ondrel::tr("Groups")), this);
    groupsHeader_->setContentsMargins(8, 0, 8, 0);
    groupsHeader_->setFixedHeight(28);
    column_->addWidget(groupsHeader_);

    playingHeader_ = header(q(ondrel::tr("Playing")), this);
    playingHeader_->setContentsMargins(8, 4, 8, 4);
    playingHeader_->setFixedHeight(22);
    column_->addWidget(playingHeader_);

    empty_ = new QLabel(
        q(ondrel::tr("Nothing is playing. Saved levels apply the moment an app makes a sound.")),
        this);
    empty_->setFont(Face::system(12));
    empty_->setWordWrap(true);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    empty_->setContentsMargins(46, 8, 8, 0);
    empty_->setFixedHeight(PanelLayout::appRowHeight);
    column_->addWidget(empty_);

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
            const Qt::Alignment leading = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            const Qt::Alignment trailing =
                (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
            painter.drawText(text, leading, q(ondrel::tr("Open the mixer")));
            painter.setPen(PanelInk::faint(theme_));
            painter.setFont(Face::system(11));
            painter.drawText(text, trailing, q(ondrel::tr("Search, not playing, edit groups")));
        },
        this);
    openMixer_->setFixedHeight(PanelLayout::addRowHeight);
    openMixer_->setAccessibleName(q(ondrel::tr("Open the mixer")));
    connect(openMixer_, &QAbstractButton::clicked, this, [this] { openMixerAction_(); });
    column_->addWidget(openMixer_);
    refresh(theme);
}

void PanelApps::refresh(const Theme& theme) {
    theme_ = theme;
    openMixer_->setHoverColor(PanelInk::rowHover(theme));
    setInk(groupsHeader_, PanelInk::medium(theme));
    setInk(playingHeader_, PanelInk::medium(theme));
    setInk(empty_, PanelInk::medium(theme));
    setFixedHeight(naturalHeight());
    update();
}

int PanelApps::naturalHeight() const {
    return PanelLayout::appsHeight(false, 0, 0);
}

}  // namespace ondrel
