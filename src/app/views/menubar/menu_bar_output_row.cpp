#include "app/views/menubar/menu_bar_output_row.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/kit/volume_track.h"
#include "app/views/menubar/panel_parts.h"
#include "app/views/rows/row_note.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "uikit/blur.h"
#include "uikit/kit_accessible.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A glow of radius 6: a Gaussian of σ 3, all of it inside the chip's room.
constexpr double glowSigma = 3;

}  // namespace

// ---- PanelChip -----------------------------------------------------------------------------

PanelChip::PanelChip(std::function<void()> solo, QWidget* parent)
    : QAbstractButton(parent), solo_(std::move(solo)) {
    installKitAccessibility();
    setFixedSize(28 + 2 * glowRoom, 28 + 2 * glowRoom);
    clickable(this, true);
    press_ = new PressScale(this, 0.9);
    new RightClickCatcher(this, [this] { solo_(); });
}

void PanelChip::setLook(const Look& look) {
    // Muting and soloing fade; the first look, and every other change, shows at once.
    const bool fades = placed_ && (look.muted != look_.muted || look.soloed != look_.soloed);
    // A fade under way keeps where it started; other changes (a telemetry tick's) join its end.
    if (fades)
        from_ = look_;
    else if (!change_.moving())
        from_ = look;
    look_ = look;
    placed_ = true;
    if (fades) {
        change_.setTarget(0, 0);
        change_.setTarget(1, PanelMotion::fadeSeconds);
    }
    update();
}

void PanelChip::hideEvent(QHideEvent* event) {
    // Hidden: nothing moves, and what changes meanwhile shows at once when shown again.
    change_.finish();
    placed_ = false;
    QAbstractButton::hideEvent(event);
}

bool PanelChip::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - disc().center();
    return std::hypot(d.x(), d.y()) <= disc().width() / 2;
}

// The chip `t` of the way from the old look to the new one.
void PanelChip::draw(QPainter& p, double t) const {
    using PanelMotion::mix;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = PanelChip::disc();
    const double solo = (from_.soloed ? 1 - t : 0) + (look_.soloed ? t : 0);
    const RGB ringColor = look_.soloed || !from_.soloed ? look_.color : from_.color;
    if (solo > 0) {
        // The glow: the disc's soft shadow in the row's colour, all round it.
        QPainterPath shape;
        shape.addEllipse(disc);
        paintShadow(p, shape, ringColor.color(0.55 * solo), glowSigma, QPointF(0, 0),
                    QStringLiteral("panelchipglow"));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(mix(from_.disc, look_.disc, t));
    p.drawEllipse(disc);
    if (solo > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ringColor.color(solo), 1.5));
        p.drawEllipse(disc.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    const QColor glyph = mix(from_.glyph, look_.glyph, t);
    auto glyphOf = [&](const Look& look, double opacity) {
        if (opacity <= 0) return;
        const double was = p.opacity();
        p.setOpacity(was * opacity);
        if (look.muted) {
            paintSymbol(p, "speaker.slash.fill",
                        QRectF(disc.center().x() - 6.5, disc.center().y() - 6.5, 13, 13), glyph);
        } else {
            paintOutputGlyph(p, look.choice, disc.center(), glyph);
        }
        p.setOpacity(was);
    };
    if (from_.muted != look_.muted) {
        glyphOf(from_, 1 - t);  // the one glyph gives way to the other
        glyphOf(look_, t);
    } else {
        glyphOf(look_, 1);
    }
}

void PanelChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double t = change_.value();
    if (press_->value() != 1 || t < 1) {
        press_->apply(painter, disc());
        draw(painter, t);
        return;
    }
    // Every row of the same look shares one drawing of its chip.
    const QString key =
        QStringLiteral("panelchip|%1%2|%3|%4|%5|%6|%7|%8")
            .arg(int(look_.muted))
            .arg(int(look_.soloed))
            .arg(look_.glyph.rgba())
            .arg(look_.disc.rgba())
            .arg(look_.color.color().rgba())
            .arg(QLatin1String(look_.choice.symbol.data(), qsizetype(look_.choice.symbol.size())))
            .arg(int(look_.choice.kind))
            .arg(look_.choice.size);
    paintCachedLayer(painter, QPointF(0, 0), QSizeF(size()), key,
                     [this](QPainter& layer) { draw(layer, 1); });
}

// ---- the row's badges ----------------------------------------------------------------------

class PanelBadges : public QWidget {
  public:
    explicit PanelBadges(MenuBarOutputRow* row) : QWidget(row), row_(row) {
        setFixedHeight(15);
        hideFromAccessibility(this);
    }
    void refresh() {
        double width = 0;
        if (!row_->note_.isEmpty()) width += noteWidth() + 6;
        if (!row_->badge_.isEmpty()) width += badgeWidth() + 6;
        setFixedWidth(int(std::ceil(std::max(0.0, width - 6))));
        setToolTip(
            row_->badge_ == "SYNC"  ? q(ondrel::tr("Not measured yet — open Ondrel to sync it"))
            : row_->badge_ == "REF" ? q(ondrel::tr("Every delay is measured against this one"))
                                    : QString());
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Palette& p = row_->theme_.palette;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The badges read the same on many rows and change rarely: each look is drawn once.
        const QString key = QStringLiteral("panelbadges|%1|%2|%3|%4|%5|%6|%7|%8|%9")
                                .arg(row_->note_, row_->badge_)
                                .arg(row_->noteInk_.rgba())
                                .arg(row_->noteBack_.rgba())
                                .arg(p.priming.color().rgba())
                                .arg(row_->theme_.accent().color().rgba())
                                .arg(p.accentInk.color().rgba())
                                .arg(int(rtl))
                                .arg(width());
        paintCachedLayer(painter, QPointF(0, 0), QSizeF(size()), key,
                         [this, &p, rtl](QPainter& layer) { draw(layer, p, rtl); });
    }

  private:
    void draw(QPainter& painter, const Palette& p, bool rtl) const {
        painter.setRenderHint(QPainter::Antialiasing);
        double x = rtl ? width() : 0;
        auto place = [&](double w) {
            QRectF box(rtl ? x - w : x, 0, w, 15);
            x += rtl ? -(w + 6) : w + 6;
            return box;
        };
        if (!row_->note_.isEmpty()) {
            const QRectF box = place(noteWidth());
            painter.setPen(Qt::NoPen);
            painter.setBrush(row_->noteBack_);
            painter.drawRoundedRect(box, 7.5, 7.5);
            painter.setPen(row_->noteInk_);
            painter.setFont(Face::system(9.5, Face::Weight::medium));
            painter.drawText(box, Qt::AlignCenter, row_->note_);
        }
        if (row_->badge_ == "SYNC") {
            const QRectF box = place(badgeWidth());
            painter.setPen(Qt::NoPen);
            painter.setBrush(p.priming.color(0.16));
            painter.drawRoundedRect(box, 7.5, 7.5);
            paintSymbol(painter, "mic.fill", QRectF(box.left() + 6, box.top() + 4, 7, 7),
                        p.priming.color());
            painter.setPen(p.priming.color());
            painter.setFont(syncFont());
            painter.drawText(box.adjusted(16, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             QStringLiteral("SYNC"));
        } else if (row_->badge_ == "REF") {
            const QRectF box = place(badgeWidth());
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(row_->theme_.accent().color(0.45), 1));
            painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
            painter.setPen(p.accentInk.color());
            painter.setFont(Face::systemMono(9.5));
            painter.drawText(box, Qt::AlignCenter, QStringLiteral("REF"));
        }
    }
    static QFont syncFont() {
        QFont font = Face::system(9.5, Face::Weight::medium);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.57);
        return font;
    }
    double noteWidth() const {
        return QFontMetricsF(Face::system(9.5, Face::Weight::medium))
                   .horizontalAdvance(row_->note_) +
               12;
    }
    double badgeWidth() const {
        if (row_->badge_ == "SYNC")
            return QFontMetricsF(syncFont()).horizontalAdvance(QStringLiteral("SYNC")) + 12 + 10;
        return QFontMetricsF(Face::systemMono(9.5)).horizontalAdvance(QStringLiteral("REF")) + 12;
    }
    MenuBarOutputRow* row_;
};

// ---- MenuBarOutputRow ----------------------------------------------------------------------

MenuBarOutputRow::MenuBarOutputRow(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
    setFixedHeight(54);
    hover_ = new HoverFill(this, Qt::transparent, PanelInk::rowHover(theme));
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    // The effect draws only while the row is see-through.
    fadeTween_.setOnFrame([this] {
        const double opacity = fadeTween_.value();
        fade_->setOpacity(opacity);
        fade_->setEnabled(opacity < 1.0);
    });
    greyTween_.setOnFrame(
        [this] { track_->setFill(PanelMotion::mix(fill_, greyFill_, greyTween_.value())); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);
    chip_ = new PanelChip([this] { model_.toggleSolo(place_.slot); }, this);
    connect(chip_, &QAbstractButton::clicked, this, [this] { model_.toggleMuted(place_.slot); });
    // The chip's glow room overlaps the row's inset and the spacing after it.
    row->addSpacing(-PanelChip::glowRoom);
    row->addWidget(chip_, 0, Qt::AlignVCenter);
    row->addSpacing(-PanelChip::glowRoom);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->setContentsMargins(0, 0, 0, 0);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    name_ = new ElidedLabel(Qt::ElideRight, this);
    QFont nameFont = Face::system(12.5, Face::Weight::medium);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.12);
    name_->setFont(nameFont);
    name_->setTextFormat(Qt::PlainText);
    name_->setFixedHeight(18);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    nameLine->addWidget(name_, 1);
    nameLine->addSpacing(4);
    badges_ = new PanelBadges(this);
    nameLine->addWidget(badges_, 0, Qt::AlignVCenter);
    column->addLayout(nameLine);

    auto* volumeLine = new QHBoxLayout;
    volumeLine->setSpacing(8);
    volumeLine->setDirection(QBoxLayout::LeftToRight);
    track_ = new VolumeTrack(theme.accent().color(), theme, 240, this);
    track_->setOnChange([this](double v) { setLevel(v); });
    track_->setOnMute([this] { model_.toggleMuted(place_.slot); });
    track_->setToolTip(q(ondrel::tr("Double-click for full")));
    new DoubleClickCatcher(track_, [this] { setLevel(1.0); });
    volumeLine->addSpacing(-8);
    volumeLine->addWidget(track_);
    readout_ = new LevelReadout(theme, this);
    volumeLine->addWidget(readout_);
    volumeLine->addStretch(1);
    column->addLayout(volumeLine);
    row->addLayout(column, 1);
}

bool MenuBarOutputRow::dimmed() const {
    return place_.soloedSlot && *place_.soloedSlot != place_.slot;
}

double MenuBarOutputRow::opacity() const {
    return fadeTween_.value();
}

void MenuBarOutputRow::hideEvent(QHideEvent* event) {
    fadeTween_.finish();
    greyTween_.finish();
    placed_ = false;
    QWidget::hideEvent(event);
}

bool MenuBarOutputRow::wantsSync() const {
    const auto& rows = model_.rows();
    if (place_.slot < 0 || place_.slot >= int(rows.size())) return false;
    const RowState& row = rows[size_t(place_.slot)];
    const bool namesOutput = row.deviceUID || row.airplayID || row.castID || row.guestID;
    return model_.isRunning() && rows.size() >= 2 && namesOutput && !row.disabled &&
           !place_.isReference &&
           (row.latencySource == LatencySource::none ||
            row.latencySource == LatencySource::reported);
}

void MenuBarOutputRow::setLevel(double value) {
    const int slot = place_.slot;
    if (slot < 0 || slot >= int(model_.rows().size())) return;
    // Moving a muted output's volume unmutes it and ends any solo snapshot.
    if (model_.rows()[size_t(slot)].muted) model_.setMuted(slot, false);
    model_.setVolume(slot, value);
}

void MenuBarOutputRow::setPlace(const PanelRowPlace& place, const Theme& theme) {
    place_ = place;
    theme_ = theme;
    const auto& rows = model_.rows();
    const int slot = place.slot;
    if (slot < 0 || slot >= int(rows.size())) {
        setVisible(false);
        return;
    }
    const RowState row = rows[size_t(slot)];
    const Palette& p = theme.palette;
    const bool dim = dimmed();
    const bool soloed = place.soloedSlot == slot;
    const bool attention = model_.needsAttention(slot);
    const bool running = model_.isRunning();
    const bool audible = running && model_.isAudible(slot);
    const QString name = q(model_.rowName(slot, false));

    PanelChip::Look look;
    look.muted = row.muted;
    look.soloed = soloed;
    look.color = place.color;
    if (row.muted || attention) {
        look.glyph = p.fault.color();
    } else if (running && !audible && !soloed) {
        look.glyph = p.ink.color(0.45);
    } else {
        look.glyph = place.color.color();
    }
    if (row.muted) {
        look.disc = p.fault.color(0.16);
    } else if (attention) {
        look.disc = p.fault.color(0.13);
    } else if (soloed) {
        look.disc = place.color.color(0.26);
    } else if (running && audible) {
        look.disc = place.color.color(p.isPaper ? 0.2 : 0.16);
    } else {
        look.disc = p.ink.color(0.06);
    }
    std::optional<DeviceKind> kind;
    if (std::optional<AudioDevice> device = model_.device(row.deviceUID))
        kind = AudioDevices::kind(device->transportType, device->name);
    look.choice = chooseOutputGlyph(row.airplayID.has_value(), row.guestID.has_value(),
                                    row.castID.has_value(), kind, attention, 0.8);
    chip_->setLook(look);
    const std::string who = isolated(name.toStdString());
    chip_->setToolTip(soloed
                          ? q(trFormat("Mute %@ · right-click to unmute the others again", {who}))
                      : row.muted ? q(trFormat("Unmute %@ · right-click to hear only this", {who}))
                                  : q(trFormat("Mute %@ · right-click to hear only this", {who})));
    chip_->setAccessibleName(q(trFormat("Mute %@", {name.toStdString()})));
    chip_->setAccessibleDescription(row.muted ? q(ondrel::tr("muted"))
                                              : q(ondrel::tr("not muted")));
    chip_->setSoloActionName(soloed ? q(ondrel::tr("Unmute the others"))
                                    : q(ondrel::tr("Hear only this")));

    name_->setText(name);
    name_->setToolTip(q(model_.meta(slot)));
    QPalette namePalette = name_->palette();
    namePalette.setColor(QPalette::WindowText, p.ink.color());
    name_->setPalette(namePalette);
    const std::optional<RowNote> note = rowNote(model_, slot);
    note_ = note ? q(note->text) : QString();
    if (note) {
        noteInk_ = note->ink(theme);
        noteBack_ = note->background(theme);
    }
    badge_ = wantsSync()         ? QStringLiteral("SYNC")
             : place.isReference ? QStringLiteral("REF")
                                 : QString();
    static_cast<PanelBadges*>(badges_)->refresh();

    // Dimming fades the row and its track together; muting fades the track's colour.
    const bool grey = row.muted || dim;
    const bool dimChanged = placed_ && dim != wasDimmed_;
    const bool greyChanged = placed_ && grey != wasGrey_;
    wasDimmed_ = dim;
    wasGrey_ = grey;
    fill_ = place.color.color();
    greyFill_ = p.ink.color(0.2);
    if (const QColor hover = PanelInk::rowHover(theme); hover != hoverColor_) {
        hoverColor_ = hover;  // (setting it repaints the row)
        hover_->setColors(Qt::transparent, hover);
    }
    track_->setValue(row.volume);
    greyTween_.setTarget(grey ? 1.0 : 0.0, greyChanged ? PanelMotion::dimSeconds : 0.0);
    if (!greyTween_.moving()) track_->setFill(grey ? greyFill_ : fill_);
    track_->setAccessibleName(q(trFormat("%@ volume", {name.toStdString()})));
    QStringList spoken;
    if (row.muted) spoken << q(ondrel::tr("muted"));
    spoken << q(trFormat("%lld percent", {std::to_string(std::llround(row.volume * 100))}));
    if (note) spoken << note_;
    if (badge_ == "SYNC") {
        spoken << q(ondrel::tr("not measured yet"));
    } else if (place.isReference && rows.size() >= 2) {
        spoken << q(ondrel::tr("reference"));
    }
    track_->setAccessibleDescription(spoken.join(QStringLiteral(", ")));
    readout_->setTheme(theme);
    readout_->showLevel(row.volume, row.muted);

    fadeTween_.setTarget(dim            ? 0.45
                         : row.disabled ? 0.6
                                        : 1.0,
                         dimChanged ? PanelMotion::dimSeconds : 0.0);
    placed_ = true;
    setVisible(true);
    update();
}

void MenuBarOutputRow::paintEvent(QPaintEvent*) {
    const QColor fill = hover_->color();
    if (fill.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace ondrel
