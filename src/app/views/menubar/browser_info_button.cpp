#include "app/views/menubar/browser_info_button.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/menubar/panel_parts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr int noteWidth = 300;
constexpr int notePadding = 14;

// The note: three lines of text on the panel's surface, in a rounded card.
class BrowserNote : public QWidget {
  public:
    BrowserNote(const std::string& name, const Theme& theme, QWidget* parent)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), theme_(theme) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedWidth(noteWidth);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(notePadding, notePadding, notePadding, notePadding);
        column->setSpacing(8);
        const std::string who = isolated(name);
        auto line = [&](const std::string& text, QFont font, QColor ink) {
            auto* label = new QLabel(q(text), this);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setFont(font);
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, ink);
            label->setPalette(p);
            column->addWidget(label);
        };
        const Palette& p = theme.palette;
        line(trFormat("Every tab is %@", {who}), Face::system(13, Face::Weight::medium),
             p.ink.color());
        line(trFormat("Every tab plays through %@ itself, so Ondrel gets one source for all of "
                      "them and can't tell one tab from another.",
                      {who}),
             Face::system(12), p.ink.color());
        line(trFormat("A call in a %@ tab moves with %@'s slider and stays out of Voice. A call "
                      "app gets its own row.",
                      {who, who}),
             Face::system(12), PanelInk::medium(theme));
        // As tall as the wrapped lines need at this width.
        setFixedHeight(column->heightForWidth(noteWidth));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PanelInk::hairline(theme_), 1));
        painter.setBrush(theme_.palette.menu.color());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

  private:
    Theme theme_;
};

}  // namespace

BrowserInfoButton::BrowserInfoButton(const Theme& theme, double size, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
    const int side = int(std::lround(size));
    setFixedSize(side, side);
    setFocusPolicy(Qt::TabFocus);
    hover_ = new HoverFill(this, Qt::transparent, PanelInk::ink(theme, 0.10, 0.12));
    clickable(this, true);
    connect(this, &QAbstractButton::clicked, this, [this] { setOpen(!isOpen()); });
}

BrowserInfoButton::~BrowserInfoButton() {
    delete note_.data();
}

void BrowserInfoButton::setBrowser(const std::string& name, const Theme& theme) {
    if (name != name_) setOpen(false);
    name_ = name;
    theme_ = theme;
    hover_->setColors(Qt::transparent, PanelInk::ink(theme, 0.10, 0.12));
    setToolTip(q(trFormat("Why every tab in %@ shares one slider", {isolated(name)})));
    setAccessibleName(q(trFormat("About %@ tabs", {isolated(name)})));
    update();
}

bool BrowserInfoButton::isOpen() const {
    return note_ && note_->isVisible();
}

QWidget* BrowserInfoButton::note() const {
    return isOpen() ? note_.data() : nullptr;
}

void BrowserInfoButton::setOpen(bool open) {
    if (open == isOpen()) return;
    if (!open) {
        note_->close();  // deletes itself
        return;
    }
    auto* note = new BrowserNote(name_, theme_, this);
    note->setLayoutDirection(layoutDirection());
    // Under the button, centred on it, kept on its screen.
    const QPoint below = mapToGlobal(QPoint(width() / 2, height() + 4));
    QPoint at(below.x() - note->width() / 2, below.y());
    if (QScreen* screen = QGuiApplication::screenAt(below)) {
        const QRect area = screen->availableGeometry();
        at.setX(
            std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - note->width())));
        if (at.y() + note->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, -4)).y() - note->height());
    }
    note->move(at);
    note->show();
    note_ = note;
}

void BrowserInfoButton::keyPressEvent(QKeyEvent* event) {
    // Return opens the note; it never closes it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        setOpen(true);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool BrowserInfoButton::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= width() / 2.0;
}

void BrowserInfoButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    const QColor fill = hover_->color();
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(area);
    }
    const double glyph = area.width() * 0.6;
    paintSymbol(painter, "info.circle",
                QRectF(area.center().x() - glyph / 2, area.center().y() - glyph / 2, glyph, glyph),
                PanelInk::medium(theme_));
}

}  // namespace ondrel
