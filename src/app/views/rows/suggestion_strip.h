#pragma once
// A nearby output that is not in the mix yet, standing on the console after the output strips
// in the same column shape: "NEARBY", its icon in a round well, its name and kind, an ADD key
// and a greyed fader parked at the bottom with the reading "−∞". Only the key takes a click; it
// calls `add` once per activation. Reads no model; its colours are the desk's fixed ones.
// Main thread.

#include <QAbstractButton>
#include <QFont>
#include <QWidget>
#include <functional>
#include <string>
#include <variant>

#include "core/engine/audio_devices.h"

namespace ondrel {

class DeskColumn;

class SuggestionStrip : public QWidget {
  public:
    // A device's pictogram, or a named symbol ("airplayaudio", "tv").
    using Icon = std::variant<DeviceKind, std::string>;
    struct Suggestion {
        QString name;        // shown as it stands (plain text)
        QString kind;        // the short kind under the name ("AIRPLAY")
        QString spokenKind;  // the kind as spoken ("AirPlay")
        Icon icon;
        std::function<void()> add;
    };

    SuggestionStrip(Suggestion suggestion, double width, QWidget* parent = nullptr);

    const Suggestion& suggestion() const { return suggestion_; }
    QAbstractButton* addKey() const { return key_; }
    // The name's frame: the column less 4, never below 0.
    static double nameWidth(double width);
    // The name as drawn in a column of `width` and its face: 11 points medium, stepping down to
    // 10 points before the end is cut with an ellipsis (the bundled face runs wider than the
    // system one the column was measured for).
    struct ShownName {
        QString text;
        QFont font;
    };
    static ShownName shownName(const QString& name, double width);

    // The column's least height: the console never squeezes a strip below it.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    Suggestion suggestion_;
    DeskColumn* column_;
    QAbstractButton* key_;
};

namespace SuggestionPaint {
// The parked fader in a frame of `rect` (scale on the left, track and cap at x 33, the cap 12
// above the bottom), whatever the layout direction.
void parkedFader(QPainter& painter, const QRectF& rect);
// The track's height in a frame of `height`: height − 24, at least 1.
double trackHeight(double height);
}  // namespace SuggestionPaint

}  // namespace ondrel
