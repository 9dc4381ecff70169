#include "app/views/kit/svg_path_parser.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

bool isSeparator(QChar c) {
    return c == u' ' || c == u',' || c == u'\n';
}

double angleBetween(double ux, double uy, double vx, double vy) {
    const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (lengths == 0) return 0;
    double angle = std::acos(std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0));
    if (ux * vy < uy * vx) angle = -angle;
    return angle;
}

}  // namespace

void SVGPathParser::skipSeparators() {
    while (at_ < text_.size() && isSeparator(text_[at_])) ++at_;
}

bool SVGPathParser::number(double& out) {
    skipSeparators();
    if (at_ >= text_.size()) return false;
    QString collected;
    bool digit = false;
    bool dot = false;
    while (at_ < text_.size()) {
        const QChar c = text_[at_];
        if (c == u'-' || c == u'+') {
            if (!collected.isEmpty() && !collected.endsWith(u'e') && !collected.endsWith(u'E'))
                break;
        } else if (c == u'.') {
            if (dot) break;
            dot = true;
        } else if (c.isDigit()) {
            digit = true;
        } else if (c != u'e' && c != u'E') {
            break;
        }
        collected += c;
        ++at_;
    }
    if (!digit) return false;
    bool ok = false;
    out = collected.toDouble(&ok);
    return ok;
}

bool SVGPathParser::flag(bool& out) {
    skipSeparators();
    if (at_ >= text_.size()) return false;
    out = text_[at_] == u'1';
    ++at_;
    return true;
}

QPainterPath SVGPathParser::path() {
    QPainterPath path;
    QPointF current(0, 0);
    QPointF subpathStart(0, 0);
    QChar command = u'M';
    QPointF lastControl;
    bool previousCubic = false;
    complete_ = false;
    at_ = 0;

    skipSeparators();
    while (at_ < text_.size()) {
        if (text_[at_].isLetter()) {
            command = text_[at_];
            ++at_;
        } else if (command == u'z' || command == u'Z') {
            // A number right after a close: closing again would read nothing and never advance.
            return path;
        }
        const bool relative = command.isLower();
        const QPointF base = relative ? current : QPointF(0, 0);
        auto point = [&](QPointF& p) {
            double x = 0, y = 0;
            if (!number(x) || !number(y)) return false;
            p = base + QPointF(x, y);
            return true;
        };
        bool cubic = false;
        switch (command.toLower().unicode()) {
            case u'm': {
                QPointF p;
                if (!point(p)) return path;
                path.moveTo(p);
                current = subpathStart = p;
                command = relative ? u'l' : u'L';
                break;
            }
            case u'l': {
                QPointF p;
                if (!point(p)) return path;
                path.lineTo(p);
                current = p;
                break;
            }
            case u'h': {
                double x = 0;
                if (!number(x)) return path;
                current = QPointF(x + base.x(), current.y());
                path.lineTo(current);
                break;
            }
            case u'v': {
                double y = 0;
                if (!number(y)) return path;
                current = QPointF(current.x(), y + base.y());
                path.lineTo(current);
                break;
            }
            case u'c': {
                QPointF c1, c2, p;
                if (!point(c1) || !point(c2) || !point(p)) return path;
                path.cubicTo(c1, c2, p);
                lastControl = c2;
                current = p;
                cubic = true;
                break;
            }
            case u's': {
                QPointF c2, p;
                if (!point(c2) || !point(p)) return path;
                const QPointF c1 = previousCubic ? 2 * current - lastControl : current;
                path.cubicTo(c1, c2, p);
                lastControl = c2;
                current = p;
                cubic = true;
                break;
            }
            case u'a': {
                double rx = 0, ry = 0, rotation = 0;
                bool large = false, sweep = false;
                QPointF p;
                if (!number(rx) || !number(ry) || !number(rotation) || !flag(large) ||
                    !flag(sweep) || !point(p))
                    return path;
                addSVGArc(path, current, p, rx, ry, rotation, large, sweep);
                current = p;
                break;
            }
            case u'z':
                path.closeSubpath();
                current = subpathStart;
                break;
            default:
                return path;
        }
        previousCubic = cubic;
        skipSeparators();
    }
    complete_ = true;
    return path;
}

void addSVGArc(QPainterPath& path, QPointF from, QPointF to, double rx, double ry, double rotation,
               bool largeArc, bool sweep) {
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    if (from == to) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const double phi = rotation * M_PI / 180.0;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator =
        std::max(0.0, rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1);
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coefficient = denominator == 0 ? 0 : std::sqrt(numerator / denominator);
    if (largeArc == sweep) coefficient = -coefficient;
    const double cx1 = coefficient * rx * y1 / ry;
    const double cy1 = -coefficient * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
    const double theta1 = angleBetween(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta =
        angleBetween((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && delta > 0) delta -= 2 * M_PI;
    if (sweep && delta < 0) delta += 2 * M_PI;

    QTransform transform;
    transform.translate(cx, cy);
    transform.rotateRadians(phi);
    transform.scale(rx, ry);
    // The unit-circle arc in cubic pieces of at most a quarter turn.
    const int pieces = std::max(1, int(std::ceil(std::fabs(delta) / (M_PI / 2) - 1e-9)));
    const double piece = delta / pieces;
    const double k = 4.0 / 3.0 * std::tan(piece / 4);
    double a = theta1;
    for (int i = 0; i < pieces; ++i) {
        const double b = a + piece;
        const QPointF p0(std::cos(a), std::sin(a));
        const QPointF p3(std::cos(b), std::sin(b));
        const QPointF c1 = p0 + k * QPointF(-std::sin(a), std::cos(a));
        const QPointF c2 = p3 - k * QPointF(-std::sin(b), std::cos(b));
        path.cubicTo(transform.map(c1), transform.map(c2),
                     i == pieces - 1 ? to : transform.map(p3));
        a = b;
    }
}

}  // namespace ondrel
