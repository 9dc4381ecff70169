#pragma once
// EQCurveView: the equaliser sheet's graph. Over 20 Hz to 20 kHz it draws a grid, a live
// spectrum of what plays, the response curve with its fill to 0 dB and one numbered handle per
// band. Dragging a handle moves its band (sideways: frequency; up and down: gain, or width with
// Alt or Shift held, or for kinds without a gain); a double click on a handle, or on the graph
// near a band, resets that band. The view owns no equaliser: it draws what it is given and
// reports edits through its callbacks. EQAnalyser keeps the spectrum between frames, owned by
// the sheet. Main thread.

#include <QPainterPath>
#include <QPolygonF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/views/equaliser/eq_curve.h"
#include "app/views/kit/theme.h"
#include "core/settings/eq_settings.h"
#include "uikit/motion.h"

namespace ondrel {

class SpectrumAnalyser;

class EQAnalyser {
  public:
    static constexpr int bands = 64;
    using Samples = std::function<void(std::span<float> window, double delaySeconds)>;

    EQAnalyser();
    ~EQAnalyser();

    // Made on the first frame.
    SpectrumAnalyser& analyser();
    bool hasAnalyser() const { return analyser_ != nullptr; }
    // One spectrum frame at `now` (seconds): dt since the last frame held to 0.001…0.1 s, the
    // window filled from `samples` while running, else silence, then analysed. Allocates
    // nothing once the analyser exists.
    void frame(double now, bool running, const Samples& samples, double delaySeconds);
    std::span<const float> levels() const;
    std::span<const float> window() const { return scratch_; }
    double last() const { return last_; }

  private:
    std::unique_ptr<SpectrumAnalyser> analyser_;
    std::vector<float> scratch_;
    double last_ = -1e300;
};

class EQCurveView : public QWidget {
  public:
    static constexpr int height = 200;
    static constexpr double handleHit = 30;

    struct Inputs {
        EQSettings eq;
        int selected = 0;
        double sampleRate = 48000;
        bool running = false;
        double delaySeconds = 0;
    };
    struct Callbacks {
        std::function<void(int)> select;
        std::function<void(int, const EQBand&)> change;
        std::function<void(int)> reset;
        std::function<void()> switchOn;
        EQAnalyser::Samples samples;
    };

    EQCurveView(const Theme& theme, RGB color, EQAnalyser& analyser, Callbacks callbacks,
                QWidget* parent = nullptr);
    ~EQCurveView() override;

    // A change of the selected band or of the on/off flag eases over 0.2 s (at once with reduced
    // motion or while the view is not shown).
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }
    // How far the curve has come toward its shape when on (0 flat … 1 the response), and how
    // selected a band's handle is drawn (0 … 1).
    double onAmount() const { return on_.value(); }
    double selectedAmount(int band) const { return picked_[size_t(band)]->value(); }
    CurveScale scale() const;
    // A handle's centre in the view's coordinates.
    QPointF handleCentre(int band) const;
    std::optional<int> handleAt(QPointF point) const;
    // One frame of the live spectrum at `now` (seconds), then a repaint.
    void spectrumFrame(double now);
    // Draws every layer into `painter` over `size` (the paint event and the benchmark).
    void paintGraph(QPainter& painter, QSizeF size);
    static QString handleHelp(EQKind kind);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool event(QEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    struct Drag {
        int band;
        QPointF press;
        EQBand start;
        bool fromDoubleClick;
    };
    void step(QPointF at, Qt::KeyboardModifiers modifiers);
    void tick();
    void paintGrid(QPainter& painter, const CurveScale& scale);
    void paintSpectrum(QPainter& painter, const CurveScale& scale);
    void paintCurve(QPainter& painter, const CurveScale& scale);
    void paintHandles(QPainter& painter, const CurveScale& scale);

    Theme theme_;
    RGB color_;
    EQAnalyser& analyser_;
    Callbacks callbacks_;
    Inputs inputs_;
    bool shownInputs_ = false;
    Tween on_{this, 0, 0.2};
    std::vector<std::unique_ptr<Tween>> picked_;
    std::optional<Drag> drag_;
    QTimer timeline_;
    double lastFrame_ = -1e300;
    // Reused every frame.
    QPolygonF spectrum_;
    struct CurveKey {
        EQSettings eq;
        double sampleRate, width, height;
        bool operator==(const CurveKey&) const = default;
    };
    CurvePoints curve_{};
    std::optional<CurveKey> curveKey_;
    std::pair<QSizeF, QPainterPath> corners_;  // outside the rounded frame, for its size
};

}  // namespace ondrel
