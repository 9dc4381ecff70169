#include "app/views/equaliser/eq_curve_view.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "core/visual/spectrum_analyser.h"
#include "stagekit/face.h"
#include "uikit/blur.h"
#include "uikit/motion.h"

namespace ondrel {

namespace {

QString text(const char* english) {
    return QCoreApplication::translate("EqualiserSheet", english);
}

constexpr double kCorner = 12;
constexpr double kGridFrequencies[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
constexpr double kRunningFrameSec = 1.0 / 60;
constexpr double kIdleFrameSec = 0.25;

double paper(const Palette& p, double light, double dark) {
    return p.isPaper ? light : dark;
}

}  // namespace

// ---- EQAnalyser ---------------------------------------------------------------------------

EQAnalyser::EQAnalyser() : scratch_(size_t(SpectrumAnalyser::blockSize), 0.0f) {}
EQAnalyser::~EQAnalyser() = default;

SpectrumAnalyser& EQAnalyser::analyser() {
    if (!analyser_) analyser_ = std::make_unique<SpectrumAnalyser>(bands);
    return *analyser_;
}

void EQAnalyser::frame(double now, bool running, const Samples& samples, double delaySeconds) {
    const double dt = std::clamp(now - last_, 0.001, 0.1);
    last_ = now;
    if (running && samples) {
        samples(scratch_, delaySeconds);
    } else {
        std::fill(scratch_.begin(), scratch_.end(), 0.0f);
    }
    analyser().analyse(scratch_, dt);
}

std::span<const float> EQAnalyser::levels() const {
    if (!analyser_) return {};
    return analyser_->levels();
}

// ---- EQCurveView --------------------------------------------------------------------------

EQCurveView::EQCurveView(const Theme& theme, RGB color, EQAnalyser& analyser, Callbacks callbacks,
                         QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      color_(color),
      analyser_(analyser),
      callbacks_(std::move(callbacks)) {
    setMinimumHeight(height);
    setMaximumHeight(height);
    // Low frequencies stay on the left in every language.
    setLayoutDirection(Qt::LeftToRight);
    setMouseTracking(true);
    for (int i = 0; i < EQSettings::bandCount; ++i)
        picked_.push_back(std::make_unique<Tween>(this, 0, 0.2));
    spectrum_.reserve(EQAnalyser::bands + 2);
    connect(&timeline_, &QTimer::timeout, this, [this] { tick(); });
}

EQCurveView::~EQCurveView() = default;

void EQCurveView::setInputs(const Inputs& inputs) {
    const bool cadence = inputs.running != inputs_.running;
    const double seconds =
        !shownInputs_ || !isVisible() || !Motion::animationsOn() || kitValues().reduceMotion ? 0
                                                                                             : 0.2;
    shownInputs_ = true;
    on_.setTarget(inputs.eq.enabled ? 1 : 0, seconds);
    for (int i = 0; i < EQSettings::bandCount; ++i)
        picked_[size_t(i)]->setTarget(i == inputs.selected ? 1 : 0, seconds);
    inputs_ = inputs;
    if (cadence && timeline_.isActive()) timeline_.start(inputs_.running ? 16 : 250);
    update();
}

CurveScale EQCurveView::scale() const {
    return {double(width()), double(QWidget::height()), eqSpan(inputs_.eq)};
}

QPointF EQCurveView::handleCentre(int band) const {
    const CurveScale s = scale();
    const EQBand& b = inputs_.eq.bands[size_t(band)];
    return {s.x(b.frequency), s.y(handleLevel(b, inputs_.sampleRate))};
}

std::optional<int> EQCurveView::handleAt(QPointF point) const {
    // The handle drawn last lies on top.
    for (int i = EQSettings::bandCount - 1; i >= 0; --i) {
        const QPointF d = point - handleCentre(i);
        if (std::hypot(d.x(), d.y()) <= handleHit / 2) return i;
    }
    return std::nullopt;
}

QString EQCurveView::handleHelp(EQKind kind) {
    return usesGain(kind) ? text(
                                "Drag sideways to move it · up and down for gain · Alt or Shift "
                                "for width · double-click to reset")
                          : text(
                                "Drag sideways to move it · up and down for width · "
                                "double-click to reset");
}

void EQCurveView::showEvent(QShowEvent*) {
    timeline_.start(inputs_.running ? 16 : 250);
}

void EQCurveView::hideEvent(QHideEvent*) {
    timeline_.stop();
}

void EQCurveView::tick() {
    const double now = FrameClock::shared().now();
    const double cadence = inputs_.running ? kRunningFrameSec : kIdleFrameSec;
    if (now - lastFrame_ < cadence * 0.9) return;
    spectrumFrame(now);
}

void EQCurveView::spectrumFrame(double now) {
    lastFrame_ = now;
    analyser_.frame(now, inputs_.running, callbacks_.samples, inputs_.delaySeconds);
    update();
}

// ---- input --------------------------------------------------------------------------------

void EQCurveView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const std::optional<int> hit = handleAt(event->position());
    if (!hit) return;
    drag_ = Drag{*hit, event->position(), inputs_.eq.bands[size_t(*hit)], false};
    if (inputs_.selected != *hit && callbacks_.select) callbacks_.select(*hit);
}

void EQCurveView::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ && (event->buttons() & Qt::LeftButton)) step(event->position(), event->modifiers());
}

void EQCurveView::step(QPointF at, Qt::KeyboardModifiers modifiers) {
    // Read at every step: a modifier pressed or let go mid-drag switches what up and down do,
    // always from the band as it was at the press. Window managers often take Alt-drags, so
    // Shift does the same.
    const bool widthOnly = modifiers & (Qt::AltModifier | Qt::ShiftModifier);
    const int i = drag_->band;
    if (inputs_.selected != i && callbacks_.select) callbacks_.select(i);
    const QPointF d = at - drag_->press;
    const EQBand next = draggedBand(drag_->start, d.x(), d.y(), widthOnly, scale());
    if (next == inputs_.eq.bands[size_t(i)]) return;
    if (callbacks_.change) callbacks_.change(i, next);
    if (callbacks_.switchOn) callbacks_.switchOn();
}

void EQCurveView::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_ || event->button() != Qt::LeftButton) return;
    const Drag done = *drag_;
    drag_.reset();
    const QPointF d = event->position() - done.press;
    if (done.fromDoubleClick && std::abs(d.x()) < 3 && std::abs(d.y()) < 3 && callbacks_.reset) {
        callbacks_.reset(done.band);
    }
}

void EQCurveView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (const std::optional<int> hit = handleAt(event->position())) {
        // A double click on a handle starts a drag; its release without a move resets.
        drag_ = Drag{*hit, event->position(), inputs_.eq.bands[size_t(*hit)], true};
        if (inputs_.selected != *hit && callbacks_.select) callbacks_.select(*hit);
        return;
    }
    const int i = nearestBand(inputs_.eq, scale(), event->position().x());
    if (callbacks_.select) callbacks_.select(i);
    if (callbacks_.reset) callbacks_.reset(i);
}

bool EQCurveView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<int> hit = handleAt(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               handleHelp(inputs_.eq.bands[size_t(*hit)].kind).toHtmlEscaped(),
                               this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        setCursor(handleAt(move->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    return QWidget::event(event);
}

// ---- drawing ------------------------------------------------------------------------------

void EQCurveView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGraph(painter, QSizeF(size()));
}

void EQCurveView::paintGraph(QPainter& painter, QSizeF size) {
    const Palette& p = theme_.palette;
    const CurveScale s{size.width(), size.height(), eqSpan(inputs_.eq)};
    painter.setRenderHint(QPainter::Antialiasing);
    // A clip to a rounded path costs the raster engine more than the rest of the frame; the
    // layers are clipped to the rectangle and the four corners outside the rounded one are
    // given back the sheet's own surface (the menu colour the graph lies on).
    const QRectF whole(QPointF(0, 0), size);
    if (corners_.first != size) {
        QPainterPath outside;
        outside.addRect(whole);
        QPainterPath inside;
        inside.addRoundedRect(whole, kCorner, kCorner);
        corners_ = {size, outside.subtracted(inside)};
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.ink.color(paper(p, 0.045, 0.05)));
    painter.drawRect(whole);
    painter.save();
    painter.setClipRect(whole);
    paintGrid(painter, s);
    paintSpectrum(painter, s);
    paintCurve(painter, s);
    painter.restore();
    painter.fillPath(corners_.second, p.menu.color());
    paintHandles(painter, s);
}

void EQCurveView::paintGrid(QPainter& painter, const CurveScale& s) {
    const Palette& p = theme_.palette;
    painter.setPen(QPen(p.ink.color(paper(p, 0.07, 0.09)), 1));
    for (const double f : kGridFrequencies)
        painter.drawLine(QPointF(s.x(f), 0), {s.x(f), s.height});
    for (const double part : {-1.0, -2.0 / 3, -1.0 / 3, 1.0 / 3, 2.0 / 3, 1.0}) {
        const double y = s.y(part * s.span);
        painter.drawLine(QPointF(0, y), {s.width, y});
    }
    painter.setPen(QPen(p.ink.color(paper(p, 0.18, 0.2)), 1));
    painter.drawLine(QPointF(0, s.mid()), {s.width, s.mid()});

    painter.setFont(Face::systemMono(9));
    painter.setPen(p.ink.color(paper(p, 0.66, 0.56)));
    const auto centred = [&](QPointF at, const QString& label) {
        painter.drawText(QRectF(at.x() - 30, at.y() - 8, 60, 16), Qt::AlignCenter, label);
    };
    centred({s.x(100) + 12, s.height - 9}, QStringLiteral("100"));
    centred({s.x(1000) + 12, s.height - 9}, QStringLiteral("1k"));
    centred({s.x(10000) + 12, s.height - 9}, QStringLiteral("10k"));
    const QString span = QString::number(static_cast<long long>(s.span));
    centred({16, 10}, text("+%1").arg(span));
    centred({16, s.height - 10}, text("−%1").arg(span));
}

void EQCurveView::paintSpectrum(QPainter& painter, const CurveScale& s) {
    const std::span<const float> levels = analyser_.levels();
    const size_t n = levels.size();
    if (n <= 1) return;
    const Palette& p = theme_.palette;
    spectrum_.resize(0);
    spectrum_.append(QPointF(0, s.height));
    for (size_t i = 0; i < n; ++i) {
        const double f = 30 * std::pow(16000.0 / 30, double(i) / double(n - 1));
        spectrum_.append(QPointF(s.x(f), s.height * (1 - 0.92 * double(levels[i]))));
    }
    spectrum_.append(QPointF(s.width, s.height));
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.ink.color(paper(p, 0.08, 0.1)));
    painter.drawPolygon(spectrum_);
}

void EQCurveView::paintCurve(QPainter& painter, const CurveScale& s) {
    if (s.width <= 1) return;
    // The response is worked out again only when what it depends on changed, not on every
    // spectrum frame. It is the shape when on; switching off and on moves it to and from 0 dB.
    EQSettings shaped = inputs_.eq;
    shaped.enabled = true;
    const CurveKey key{shaped, inputs_.sampleRate, s.width, s.height};
    if (!curveKey_ || !(*curveKey_ == key)) {
        responseCurve(shaped, inputs_.sampleRate, s, curve_);
        curveKey_ = key;
    }
    const double on = on_.value();
    QPainterPath line;
    const double last = double(curve_.size() - 1);
    for (size_t i = 0; i < curve_.size(); ++i) {
        const QPointF point(s.width * double(i) / last, s.mid() + (curve_[i] - s.mid()) * on);
        if (i == 0) {
            line.moveTo(point);
        } else {
            line.lineTo(point);
        }
    }
    QPainterPath area = line;
    area.lineTo(s.width, s.mid());
    area.lineTo(0, s.mid());
    area.closeSubpath();
    painter.fillPath(area, color_.color(0.05 + 0.11 * on));
    QPen pen(color_.color(0.3 + 0.65 * on), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(line, pen);
}

void EQCurveView::paintHandles(QPainter& painter, const CurveScale& s) {
    const Palette& p = theme_.palette;
    painter.setFont(Face::systemMono(8, Face::Weight::semibold));
    for (int i = 0; i < EQSettings::bandCount; ++i) {
        const EQBand& b = inputs_.eq.bands[size_t(i)];
        const QPointF c(s.x(b.frequency), s.y(handleLevel(b, inputs_.sampleRate)));
        // Active when on: the kind is not off and it either has no gain or a gain other than 0.
        const bool shaping = b.kind != EQKind::off && (!usesGain(b.kind) || b.gainDb != 0);
        const double lit = shaping ? on_.value() : 0;
        // Quarter points: the shadows are kept per radius.
        const double selected = picked_[size_t(i)]->value();
        const double r = std::round((9 + 2 * selected) * 4) / 4;
        QPainterPath disc;
        disc.addEllipse(c, r, r);
        const QString key = QStringLiteral("eqhandle-%1-%2").arg(r).arg(p.isPaper);
        if (p.isPaper) {
            paintShadow(painter, disc, RGB{42, 32, 30}.color(0.3), 2, {0, 1}, key);
        } else {
            paintShadow(painter, disc, QColor::fromRgbF(0, 0, 0, 0.5f), 3, {0, 1}, key);
        }
        const QColor idle = p.ink.color(paper(p, 0.66, 0.56)), active = color_.color(0.9);
        const auto mix = [lit](double a, double b) { return a + (b - a) * lit; };
        painter.fillPath(disc, QColor::fromRgbF(float(mix(idle.redF(), active.redF())),
                                                float(mix(idle.greenF(), active.greenF())),
                                                float(mix(idle.blueF(), active.blueF())),
                                                float(mix(idle.alphaF(), active.alphaF()))));
        if (selected > 0) {
            QColor ring = p.menu.color();
            ring.setAlphaF(ring.alphaF() * float(selected));
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(c, r - 1, r - 1);
        }
        painter.setPen(p.menu.color());
        painter.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter,
                         QString::number(i + 1));
    }
}

}  // namespace ondrel
