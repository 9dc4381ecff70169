#pragma once
// Reads SVG path data (the "d" attribute) into a QPainterPath: the commands M, L, H, V, C, S,
// A and Z in both cases, with implicit repetition. Only the space, the comma and the line feed
// separate numbers. A fault (an unknown command, a missing number, a number right after a
// close) ends the parse; the path built up to the last complete command is the result.
// Pure; any thread.

#include <QPainterPath>
#include <QString>

namespace ondrel {

class SVGPathParser {
  public:
    explicit SVGPathParser(QString data) : text_(std::move(data)) {}

    QPainterPath path();
    // Whether the last path() read the data to its end without a fault.
    bool complete() const { return complete_; }

  private:
    void skipSeparators();
    bool number(double& out);
    bool flag(bool& out);

    QString text_;
    qsizetype at_ = 0;
    bool complete_ = false;
};

// Appends an SVG elliptical arc from the path's current point to `to` (rotation in degrees).
void addSVGArc(QPainterPath& path, QPointF from, QPointF to, double rx, double ry, double rotation,
               bool largeArc, bool sweep);

}  // namespace ondrel
