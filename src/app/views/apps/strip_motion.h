#pragma once
// How the Apps tab's rows move: a fade over a scroller's trailing edge (the chips that run on
// past the bar, the strips past the desk), and the way an app strip comes, goes and slides to
// its new place when the apps shown change. Both draw their widget through a picture of it only
// while they have something to do. Main thread.

#include <QGraphicsEffect>
#include <QImage>
#include <QWidget>

namespace ondrel {

// Fades its widget toward the trailing edge of the reading direction: opaque up to the fade's
// start, then a straight ramp to `endOpacity` at the edge.
class EdgeFade : public QGraphicsEffect {
  public:
    // The fade starts `trailing` px before the edge, or, with a `fraction` above 0, at that
    // fraction of the width from the leading edge.
    EdgeFade(QWidget* widget, double trailing, double fraction, double endOpacity);
    // The alpha the fade leaves at `x` (widget coordinates), 0…1.
    double alphaAt(double x) const;

  protected:
    void draw(QPainter* painter) override;

  private:
    double fadeStart() const;
    QWidget* widget_;
    double trailing_;
    double fraction_;
    double endOpacity_;
};

// Fades the desk's strip row toward its trailing edge by laying the desk card's own surface over
// the row's last part: clear where the fade starts (at `fraction` of the row's width), opaque to
// 1 − `endOpacity` at the edge. The same pixels as fading the row itself out over the surface,
// for the cost of one small picture in place of a picture of the whole row on every repaint.
// Lives in the card's content, above the row; takes no clicks.
class SurfaceFade : public QWidget {
  public:
    SurfaceFade(double fraction, double endOpacity, QWidget* content);
    // Over `row` (in the content's coordinates), at the trailing edge of the reading direction.
    void place(const QRect& row, bool rightToLeft);
    // What the row keeps of its own colour at `x` (the row's coordinates), 0…1.
    double alphaAt(double x) const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double fadeStart() const;
    double fraction_;
    double endOpacity_;
    QRect row_;
    bool rtl_ = false;
    QImage picture_;
    QRect pictureFor_;
};

// Draws an app strip on its way in or out: scaled from 94 % about its centre, moved 26 px down
// and faded as its presence goes from 1 (in place) to 0 (gone), and shifted sideways by a slide
// while it moves to a new place. Under reduced motion it only fades.
class StripMotion : public QGraphicsEffect {
  public:
    static constexpr double enterScale = 0.94;
    static constexpr double enterDrop = 26;

    StripMotion() = default;
    void set(double presence, double slide, bool reduced);
    double presence() const { return presence_; }
    double slide() const { return slide_; }
    // What the strip looks like now.
    double opacity() const;
    double scale() const;
    double drop() const;

  protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

  private:
    double presence_ = 1;
    double slide_ = 0;
    bool reduced_ = false;
};

}  // namespace ondrel
