#include "app/views/menubar/panel_app_row.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/apps/app_icon_view.h"
#include "app/views/apps/mixer_parts.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/kit/volume_track.h"
#include "app/views/menubar/browser_info_button.h"
#include "app/views/menubar/panel_layout.h"
#include "app/views/menubar/panel_parts.h"
#include "core/mixer/mixer_texts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "uikit/blur.h"
#include "uikit/kit_accessible.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The width of a row's name line: the panel's 360 less the list's and the row's insets (8 and 8
// on each side), the icon's 28 and the 10 after it.
constexpr int nameLineWidth = PanelLayout::width - 2 * 8 - 2 * 8 - 28 - 10;

QColor mutedInk(const Theme& theme) {
    return theme.palette.isPaper ? theme.palette.fault.color() : QColor(255, 138, 128);
}

}  // namespace

// ---- AppMuteButton --------------------------------------------------------------------------

AppMuteButton::AppMuteButton(AppModel& model, std::function<void()> solo, QWidget* parent)
    : QAbstractButton(parent), model_(model), solo_(std::move(solo)) {
    // Its named solo action works even for an unavailable app.
    installKitAccessibility();
    // The icon, with room around it for the glow and the badge that stands out of its corner.
    setFixedSize(28 + 2 * glowRoom, 28 + 2 * glowRoom);
    press_ = new PressScale(this, 0.9);
    // A right click solos, except for an app the sound server would not hand over.
    new RightClickCatcher(this, [this] {
        if (!look_.unavailable) solo_();
    });
}

void AppMuteButton::setApp(const std::string& id, const Look& look, const Theme& theme) {
    const bool sameApp = placed_ && id == id_;
    id_ = id;
    look_ = look;
    theme_ = theme;
    mutedTween_.setTarget(look.muted ? 1.0 : 0.0, sameApp ? PanelMotion::fadeSeconds : 0.0);
    placed_ = true;
    setEnabled(!look.unavailable);
    clickable(this, !look.unavailable);
    soloName_ = look.soloed ? q(ondrel::tr("Hear every app")) : q(ondrel::tr("Hear only this"));
    update();
}

void AppMuteButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (look_.unavailable) painter.setOpacity(0.45);
    const QRectF area = iconRect();
    press_->apply(painter, area);
    if (look_.soloed) {
        // The glow: the icon's soft shadow in the row's colour (radius 6: σ 3).
        QPainterPath shape;
        shape.addRoundedRect(area, 8, 8);
        paintShadow(painter, shape, look_.color.color(0.55), 3, QPointF(0, 0),
                    QStringLiteral("panelappglow"));
    }
    // Muted: the grey copy at half opacity. On the way, the grey copy comes in over the other.
    const double muted = mutedTween_.value();
    const double base = painter.opacity();
    painter.save();
    if (muted < 1) {
        painter.setOpacity(base * (1 - 0.5 * muted) * (1 - muted));
        AppIcons::paint(painter, area, model_, id_, theme_, false);
    }
    if (muted > 0) {
        painter.setOpacity(base * (1 - 0.5 * muted) * muted);
        AppIcons::paint(painter, area, model_, id_, theme_, true);
    }
    painter.restore();
    if (look_.soloed) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(look_.color.color(), 1.5));
        painter.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), 7.25, 7.25);
    }
    if (muted > 0) {
        const QRectF badge(area.right() - 14 + 3, area.bottom() - 14 + 3, 14, 14);
        painter.setOpacity(base * muted);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme_.palette.fault.color());
        painter.drawEllipse(badge);
        paintSymbol(painter, "speaker.slash.fill", badge.adjusted(3, 3, -3, -3), Qt::white);
    }
}

bool AppMuteButton::hitButton(const QPoint& pos) const {
    QPainterPath shape;
    shape.addRoundedRect(iconRect(), 8, 8);
    return shape.contains(QPointF(pos));
}

void AppMuteButton::hideEvent(QHideEvent* event) {
    mutedTween_.finish();
    placed_ = false;
    QAbstractButton::hideEvent(event);
}

// ---- MenuBarAppRow ----------------------------------------------------------------------------

MenuBarAppRow::MenuBarAppRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedHeight(54);
    hover_ = new HoverFill(this, Qt::transparent, Qt::transparent);
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    fadeTween_.setOnFrame([this] {
        const double opacity = fadeTween_.value();
        fade_->setOpacity(opacity);
        fade_->setEnabled(opacity < 1.0);
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);
    icon_ = new AppMuteButton(
        model_, [this] { toggleSolo(); }, this);
    connect(icon_, &QAbstractButton::clicked, this, [this] { model_.toggleAppMute(id_); });
    // The icon's room overlaps the row's inset and the spacing after it.
    row->addSpacing(-AppMuteButton::glowRoom);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addSpacing(-AppMuteButton::glowRoom);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    name_ = new ElidedLabel(Qt::ElideRight, this);
    QFont nameFont = Face::system(12.5, Face::Weight::medium);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.12);
    name_->setFont(nameFont);
    name_->setTextFormat(Qt::PlainText);
    name_->setFixedHeight(18);
    nameLine->addWidget(name_, 0);
    note_ = new ElidedLabel(Qt::ElideRight, this);
    note_->setFont(Face::system(10.5));
    note_->setTextFormat(Qt::PlainText);
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The note takes the room it needs (the spacer after it the rest), then the browser's
    // info button follows it.
    nameLine->addWidget(note_, 1000);
    info_ = new BrowserInfoButton(Theme(), 16, this);
    info_->setVisible(false);
    nameLine->addWidget(info_, 0, Qt::AlignVCenter);
    nameLine->addStretch(1);
    column->addLayout(nameLine);
    controls_ = new QWidget(this);
    controlsFade_ = new QGraphicsOpacityEffect(controls_);
    controlsFade_->setEnabled(false);
    controls_->setGraphicsEffect(controlsFade_);
    auto* controls = new QHBoxLayout(controls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    controls->setDirection(QBoxLayout::LeftToRight);
    track_ = new VolumeTrack(QColor(), Theme(), 240, controls_);
    track_->setOnChange([this](double v) { model_.setAppLevel(id_, v); });
    track_->setOnMute([this] { model_.toggleAppMute(id_); });
    new DoubleClickCatcher(track_, [this] { model_.setAppLevel(id_, 1.0); });
    controls->addSpacing(-8);
    controls->addWidget(track_);
    greyTween_.setOnFrame(
        [this] { track_->setFill(PanelMotion::mix(fill_, greyFill_, greyTween_.value())); });
    readout_ = new LevelReadout(Theme(), controls_);
    controls->addWidget(readout_);
    controls->addStretch(1);
    column->addWidget(controls_);
    row->addLayout(column, 1);
}

std::optional<std::pair<std::string, bool>> MenuBarAppRow::meta(const AppModel& model,
                                                                const std::string& id) {
    if (model.mixerUnavailable().contains(id))
        return std::make_pair(MixerUnavailableCopy::note(), true);
    if (std::optional<MixerGroup> group = model.mixer().mutingGroup(id))
        return std::make_pair(trFormat("muted by %@", {isolated(MixerTexts::groupName(*group))}),
                              true);
    std::vector<std::string> parts;
    const std::vector<MixerGroup> groups = model.mixer().groupsContaining(id);
    if (!groups.empty()) parts.push_back(MixerTexts::groupName(groups.front()));
    if (std::optional<AppNote> note = MixerParts::appNote(model, id); note && !note->fault)
        parts.push_back(note->text);
    if (parts.empty()) return std::nullopt;
    std::string joined = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) joined += " · " + parts[i];
    return std::make_pair(joined, false);
}

void MenuBarAppRow::toggleSolo() {
    const std::optional<std::string> soloed = model_.soloedApp();
    model_.setSoloedApp(soloed == id_ ? std::nullopt : std::optional<std::string>(id_));
}

double MenuBarAppRow::opacity() const {
    return fadeTween_.value();
}

void MenuBarAppRow::hideEvent(QHideEvent* event) {
    fadeTween_.finish();
    greyTween_.finish();
    placed_ = false;
    QWidget::hideEvent(event);
}

void MenuBarAppRow::setApp(const std::string& id, RGB color, const Theme& theme) {
    id_ = id;
    theme_ = theme;
    const MixerSettings& mixer = model_.mixer();
    const std::string name = model_.appName(id);
    const double level = mixer.level(id);
    const bool muted = mixer.isMuted(id) || mixer.mutingGroup(id).has_value();
    const bool unavailable = model_.mixerUnavailable().contains(id);
    const std::optional<std::string> soloedApp = model_.soloedApp();
    const bool soloed = soloedApp == id;
    const bool otherSoloed = soloedApp.has_value() && !soloed;
    const std::optional<double> played = MixerParts::appTrackStyle(model_, id, theme).played;

    icon_->setApp(id, {muted, soloed, unavailable, color}, theme);
    if (unavailable) {
        icon_->setToolTip(q(MixerUnavailableCopy::tooltip()));
    } else if (soloed) {
        icon_->setToolTip(
            q(trFormat("Mute %@ · right-click to hear every app again", {isolated(name)})));
    } else {
        icon_->setToolTip(q(
            trFormat("%@ · right-click to hear only this", {MixerParts::appMuteHelp(model_, id)})));
    }
    icon_->setAccessibleName(q(trFormat("Mute %@", {name})));
    icon_->setAccessibleDescription(muted ? q(ondrel::tr("muted")) : q(ondrel::tr("not muted")));

    name_->setText(q(name));
    name_->setToolTip(q(id));
    QPalette namePalette = name_->palette();
    namePalette.setColor(QPalette::WindowText, theme.palette.ink.color());
    name_->setPalette(namePalette);
    const auto meta = MenuBarAppRow::meta(model_, id);
    note_->setText(meta ? q(meta->first) : QString());
    const bool browser = Browsers::contains(id);
    info_->setVisible(browser);
    if (browser) info_->setBrowser(name, theme);
    // The name line's room: the name gives way to the note first, then the note is shortened.
    auto widthOf = [](const QLabel* label) {
        return int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()))) + 1;
    };
    const int infoWidth = browser ? 16 + 6 : 0;
    const int noteWidth = meta ? widthOf(note_) : 0;
    const int noteGap = meta ? 6 : 0;
    const int nameWidth =
        std::min(widthOf(name_), std::max(0, nameLineWidth - noteGap - noteWidth - infoWidth));
    name_->setMaximumWidth(nameWidth);
    note_->setMaximumWidth(
        std::max(0, std::min(noteWidth, nameLineWidth - nameWidth - noteGap - infoWidth)));
    QPalette notePalette = note_->palette();
    notePalette.setColor(QPalette::WindowText, meta && meta->second ? theme.palette.fault.color()
                                                                    : PanelInk::faint(theme));
    note_->setPalette(notePalette);

    // Another app heard alone fades this row and greys its track together; a row that now
    // shows another app takes its look at once.
    const bool sameApp = placed_ && id == shownID_;
    const bool fades = sameApp && otherSoloed != wasOtherSoloed_;
    wasOtherSoloed_ = otherSoloed;
    shownID_ = id;
    placed_ = true;
    const bool grey = muted || otherSoloed;
    if (const QColor hover = PanelInk::rowHover(theme); hover != hoverColor_) {
        hoverColor_ = hover;  // (setting it repaints the row)
        hover_->setColors(Qt::transparent, hover);
    }
    fill_ = color.color();
    greyFill_ = theme.palette.ink.color(0.2);
    track_->setValue(level);
    greyTween_.setTarget(grey ? 1.0 : 0.0, fades ? PanelMotion::dimSeconds : 0.0);
    if (!greyTween_.moving()) track_->setFill(grey ? greyFill_ : fill_);
    track_->setPlayed(otherSoloed ? std::nullopt : played);
    track_->setToolTip(
        unavailable ? q(MixerUnavailableCopy::tooltip())
                    : q(model_.levelArithmetic(id) + " · " + ondrel::tr("double-click for full")));
    track_->setAccessibleName(q(trFormat("%@ volume", {name})));
    track_->setAccessibleDescription(
        unavailable ? q(trFormat("%@, not adjustable", {model_.levelDescription(id)}))
                    : q(model_.levelDescription(id)));
    readout_->setTheme(theme);
    readout_->showLevel(level, muted);
    controls_->setEnabled(!unavailable);
    controlsFade_->setOpacity(0.45);
    controlsFade_->setEnabled(unavailable);
    fadeTween_.setTarget(otherSoloed ? 0.45 : 1.0, fades ? PanelMotion::dimSeconds : 0.0);
    setAccessibleName(q(name));
    update();
}

void MenuBarAppRow::paintEvent(QPaintEvent*) {
    const QColor fill = hover_->color();
    if (fill.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- PanelGroupChip ---------------------------------------------------------------------------

PanelGroupChip::PanelGroupChip(AppModel& model, QWidget* parent)
    : QAbstractButton(parent), model_(model) {
    setFixedHeight(26);
    clickable(this, true);
    press_ = new PressScale(this, 0.95);
    connect(this, &QAbstractButton::clicked, this, [this] { model_.toggleGroupMute(group_.id); });
}

QSize PanelGroupChip::sizeHint() const {
    const double text =
        QFontMetricsF(Face::system(11.5, Face::Weight::medium))
            .horizontalAdvance(QString::fromStdString(MixerTexts::groupName(group_)));
    return QSize(int(std::ceil(8 + 12 + 5 + text + 10)), 26);
}

void PanelGroupChip::setGroup(const MixerGroup& group, const Theme& theme) {
    const bool sameGroup = placed_ && group.id == group_.id;
    group_ = group;
    theme_ = theme;
    mutedTween_.setTarget(group.muted ? 1.0 : 0.0, sameGroup ? PanelMotion::fadeSeconds : 0.0);
    placed_ = true;
    setFixedWidth(sizeHint().width());
    const std::string name = isolated(MixerTexts::groupName(group));
    setToolTip(group.muted ? q(trFormat("Unmute %@", {name})) : q(trFormat("Mute %@", {name})));
    const MixerCount count(MixerParts::groupMemberIDs(model_, group), model_.mixerUnavailable());
    setAccessibleName(q(MixerParts::groupAccessibilityLabel(group, count)));
    setAccessibleDescription(group.muted ? q(ondrel::tr("Unmutes the group"))
                                         : q(ondrel::tr("Mutes the group")));
    update();
}

void PanelGroupChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    press_->apply(painter, area);
    using PanelMotion::mix;
    const double muted = mutedTween_.value();
    const RGB hue = theme_.hue(int(group_.hue));
    const RGB& fault = theme_.palette.fault;
    painter.setPen(QPen(mix(hue.color(0.35), fault.color(0.45), muted), 1));
    painter.setBrush(mix(hue.color(0.14), fault.color(0.14), muted));
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    const QColor ink = mix(theme_.palette.ink.color(), mutedInk(theme_), muted);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF symbol(rtl ? area.right() - 8 - 12 : area.left() + 8, area.center().y() - 6, 12,
                        12);
    paintSymbol(painter, MixerParts::groupSymbol(group_), symbol.adjusted(1, 1, -1, -1), ink);
    painter.setPen(ink);
    painter.setFont(Face::system(11.5, Face::Weight::medium));
    const QRectF text = rtl ? QRectF(area.left() + 10, area.top(),
                                     symbol.left() - 5 - area.left() - 10, area.height())
                            : QRectF(symbol.right() + 5, area.top(),
                                     area.right() - 10 - symbol.right() - 5, area.height());
    painter.drawText(text,
                     Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute,
                     QString::fromStdString(MixerTexts::groupName(group_)));
}

void PanelGroupChip::hideEvent(QHideEvent* event) {
    mutedTween_.finish();
    placed_ = false;
    QAbstractButton::hideEvent(event);
}

}  // namespace ondrel
