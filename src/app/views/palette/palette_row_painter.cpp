#include "app/views/palette/palette_row_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/views/apps/app_icon_view.h"
#include "app/views/kit/glyphs.h"
#include "app/views/kit/symbol_paths.h"
#include "core/mixer/mixer_settings.h"
#include "stagekit/face.h"

namespace ondrel::PaletteRowPainter {

namespace {

using Face::Weight;

// Lays boxes from the leading edge, mirroring them for right-to-left text.
struct Lane {
    QRectF bounds;
    bool rtl;
    QRectF place(double x, double width, double height) const {
        const double top = bounds.center().y() - height / 2;
        const double left = rtl ? bounds.right() - (x - bounds.left()) - width : x;
        return QRectF(left, top, width, height);
    }
};

// Text in its own direction (a name of the other script keeps its order), placed where the
// caller laid it out: the alignment is absolute, never mirrored again.
void drawText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              const QColor& color, bool rtl) {
    painter.save();
    painter.setLayoutDirection(Qt::LayoutDirectionAuto);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box,
                     Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) |
                         Qt::TextSingleLine,
                     text);
    painter.restore();
}

void paintIcon(QPainter& painter, const QRectF& frame, const PaletteItem::Icon& icon,
               const QColor& color) {
    if (const auto* symbol = std::get_if<PaletteItem::Symbol>(&icon)) {
        paintSymbol(painter, symbol->name.toStdString(),
                    QRectF(frame.center() - QPointF(7.5, 7.5), QSizeF(15, 15)), color);
    } else if (const auto* device = std::get_if<PaletteItem::Device>(&icon)) {
        paintDeviceIcon(painter, device->kind,
                        QRectF(frame.center() - QPointF(8, 8), QSizeF(16, 16)), color);
    } else if (const auto* app = std::get_if<PaletteItem::App>(&icon)) {
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        if (std::optional<QPixmap> image =
                AppIcons::load(app->iconValue, app->id.toStdString(), 18, false, ratio)) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRectF(frame.center() - QPointF(9, 9), QSizeF(18, 18)), *image,
                               QRectF(image->rect()));
        } else {
            const char* fallback = app->id == MixerSource::airplay ? "airplayaudio" : "app";
            paintSymbol(painter, fallback,
                        QRectF(frame.center() - QPointF(7.5, 7.5), QSizeF(15, 15)), color);
        }
    }
}

void paintChevron(QPainter& painter, const QRectF& box, const QColor& color, bool rtl) {
    painter.save();
    if (rtl) {
        painter.translate(box.center());
        painter.scale(-1, 1);
        painter.translate(-box.center());
    }
    paintSymbol(painter, "chevron.right", box, color);
    painter.restore();
}

}  // namespace

QColor ink(const Theme& theme, double paper, double dark) {
    return theme.palette.ink.color(theme.palette.isPaper ? paper : dark);
}

double headingHeight(bool first) {
    return (first ? 4 : 12) + headingTextHeight + 4;
}

void paintHeading(QPainter& painter, const QRectF& rect, const QString& title, bool first,
                  const Theme& theme, bool rightToLeft) {
    const QRectF text(rect.left() + sidePadding, rect.top() + (first ? 4 : 12),
                      rect.width() - 2 * sidePadding, headingTextHeight);
    drawText(painter, text, title, Face::system(11, Weight::medium), ink(theme, 0.66, 0.56),
             rightToLeft);
}

void paintRow(QPainter& painter, const QRectF& rect, const PaletteItem& item, bool selected,
              bool ranked, const Theme& theme, bool rightToLeft) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath shape;
        shape.addRoundedRect(rect, rowRadius, rowRadius);
        painter.fillPath(shape, ink(theme, 0.075, 0.09));
    }
    const Lane lane{rect.adjusted(sidePadding, 0, -sidePadding, 0), rightToLeft};
    const QColor fault = theme.palette.fault.color();
    const double start = lane.bounds.left();
    const double end = lane.bounds.right();

    // Trailing marks, laid from the trailing edge inwards.
    double trailing = end;
    auto fromEnd = [&](double width, double height) {
        const double x = trailing - width;
        trailing = x - 8;
        return lane.place(x, width, height);
    };
    if (!item.children.empty())
        paintChevron(painter, fromEnd(10, 10), ink(theme, 0.66, 0.56), rightToLeft);
    if (item.shortcut) {
        const QFont mono = Face::systemMono(10.5, Weight::medium);
        const double width = QFontMetricsF(mono).horizontalAdvance(*item.shortcut) + 12;
        const QRectF chip = fromEnd(width, 20);
        QPainterPath shape;
        shape.addRoundedRect(chip, 5, 5);
        painter.fillPath(shape, ink(theme, 0.06, 0.07));
        painter.setFont(mono);
        painter.setPen(ink(theme, 0.76, 0.64));
        painter.drawText(chip, Qt::AlignCenter, *item.shortcut);
    }
    if (ranked) {
        const QFont font = Face::system(11);
        const QString kind = PaletteItem::sectionKind(item.section);
        const QRectF box = fromEnd(QFontMetricsF(font).horizontalAdvance(kind) + 1, 16);
        drawText(painter, box, kind, font, ink(theme, 0.52, 0.40), rightToLeft);
    }
    if (item.checked) paintSymbol(painter, "checkmark", fromEnd(11, 11), theme.accent().color());
    const double textEnd = trailing + 8 - 8;  // at least 8 of free space before the marks

    // Icon, then the title group, then the subtitle in what is left.
    paintIcon(painter, lane.place(start, iconFrame, iconFrame), item.icon,
              item.destructive ? fault : ink(theme, 0.86, 0.74));
    double x = start + iconFrame + 10;
    const QFont titleFont = Face::system(13, Weight::medium);
    const QFontMetricsF titleMetrics(titleFont);
    auto room = [&] { return std::max(0.0, textEnd - x); };
    if (item.parent) {
        const QString parent = titleMetrics.elidedText(*item.parent, Qt::ElideRight, room());
        const double width = titleMetrics.horizontalAdvance(parent) + 1;
        drawText(painter, lane.place(x, width, 18), parent, titleFont, ink(theme, 0.76, 0.64),
                 rightToLeft);
        x += width + 6;
        paintChevron(painter, lane.place(x, 8, 8), ink(theme, 0.66, 0.56), rightToLeft);
        x += 8 + 6;
    }
    const QString title = titleMetrics.elidedText(item.title, Qt::ElideRight, room());
    const double titleWidth = titleMetrics.horizontalAdvance(title) + 1;
    drawText(painter, lane.place(x, titleWidth, 18), title, titleFont,
             item.destructive ? fault : ink(theme, 1, 1), rightToLeft);
    x += titleWidth + 10;
    if (!item.subtitle.isEmpty() && room() > 0) {
        const QFont font = Face::system(12);
        const QString subtitle =
            QFontMetricsF(font).elidedText(item.subtitle, Qt::ElideRight, room());
        drawText(painter, lane.place(x, room(), 16), subtitle, font, ink(theme, 0.66, 0.56),
                 rightToLeft);
    }
    painter.restore();
}

QString accessibleText(const PaletteItem& item) {
    QStringList parts;
    if (item.parent) parts << *item.parent;
    parts << item.title;
    if (!item.subtitle.isEmpty()) parts << item.subtitle;
    return parts.join(QStringLiteral(", "));
}

}  // namespace ondrel::PaletteRowPainter
