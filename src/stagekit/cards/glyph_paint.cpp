#include "stagekit/cards/glyph_paint.h"

#include "stagekit/paint/stage_canvas.h"

namespace ondrel {

void paintGlyph(QPainter& p, StageGlyph glyph, QRectF box, double size, double weight,
                const QColor& colour) {
    const double s = size / 20;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.center().x() - size / 2, box.center().y() - size / 2);
    p.scale(s, s);
    for (const StageGlyphPart& part : StageGlyphs::parts(glyph)) {
        QColor c = colour;
        c.setAlphaF(static_cast<float>(colour.alphaF() * part.opacity));
        const QPainterPath path = StageCanvas::path(part.path);
        if (part.filled)
            p.fillPath(path, c);
        else
            p.strokePath(path, StageCanvas::pen(c, weight, Qt::RoundCap, Qt::RoundJoin));
    }
    p.restore();
}

}  // namespace ondrel
