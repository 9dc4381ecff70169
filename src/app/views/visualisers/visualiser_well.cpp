#include "app/views/visualisers/visualiser_well.h"

namespace ondrel {

VisualiserWell::VisualiserWell(Sources sources, QWidget* parent)
    : QWidget(parent),
      layout_(new QStackedLayout(this)),
      canvas_(new SpectrumCanvas(spectrumState_, sources.samples, this)),
      stack_(new WaveformStack(stackAnimator_, std::move(sources.envelope), this)),
      dolphins_(new DolphinLayer(dolphinState_, std::move(sources.samples), this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(stack_);
    layout_->addWidget(canvas_);
    layout_->addWidget(dolphins_);
    setStyle(style_);
}

void VisualiserWell::setStyle(VisualiserStyle style) {
    style_ = style;
    if (style == VisualiserStyle::sheets) {
        layout_->setCurrentWidget(stack_);
    } else if (style == VisualiserStyle::dolphins) {
        layout_->setCurrentWidget(dolphins_);
    } else {
        canvas_->setStyle(style);
        layout_->setCurrentWidget(canvas_);
    }
}

VisualiserView* VisualiserWell::current() const {
    if (style_ == VisualiserStyle::sheets) return stack_;
    if (style_ == VisualiserStyle::dolphins) return dolphins_;
    return canvas_;
}

void VisualiserWell::setLayers(const std::vector<WaveLayer>& layers) {
    canvas_->setLayers(layers);
    stack_->setLayers(layers);
    dolphins_->setLayers(layers);
}

void VisualiserWell::setRunning(bool running) {
    canvas_->setRunning(running);
    stack_->setRunning(running);
    dolphins_->setRunning(running);
}

}  // namespace ondrel
