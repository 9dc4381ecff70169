#include "app/views/apps/add_app_layer.h"

#include <QAbstractButton>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/model/app_model.h"
#include "app/views/apps/app_icon_view.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/popover_chrome.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "uikit/kit_accessible.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

double paper(const Palette& p, double light, double dark) {
    return p.isPaper ? light : dark;
}

// One app to add: its icon, its name and "Idle", lit while the pointer is over it.
class AddRow : public QAbstractButton {
  public:
    AddRow(AppModel& model, const Theme& theme, std::string id, QWidget* parent)
        : QAbstractButton(parent), model_(model), theme_(theme), id_(std::move(id)) {
        const Palette& p = theme_.palette;
        fill_ = new HoverFill(this, Qt::transparent, p.ink.color(paper(p, 0.075, 0.09)));
        clickable(this);
        name_ = q(model_.appName(id_));
        setText(name_);
        setAccessibleName(q(trFormat("Add %@", {model_.appName(id_)})));
        setFixedHeight(22 + 2 * 9);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& p = theme_.palette;
        const QRectF r = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_->color());
        painter.drawRoundedRect(r, 14, 14);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        auto at = [&](double start, double w) {
            return rtl ? QRectF(r.right() - start - w, 0, w, r.height())
                       : QRectF(r.left() + start, 0, w, r.height());
        };
        AppIcons::paint(painter, at(14, 22).adjusted(0, 9, 0, -9), model_, id_, theme_);
        const QFont idleFont = Face::system(11);
        const QString idle = q(ondrel::tr("Idle"));
        const double idleWidth = QFontMetricsF(idleFont).horizontalAdvance(idle) + 1;
        const Qt::Alignment align =
            Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        const double nameStart = 14 + 22 + 12;
        const double nameRoom = std::max(0.0, r.width() - nameStart - 8 - idleWidth - 14);
        const QFont nameFont = Face::system(14, Face::Weight::medium);
        painter.setFont(nameFont);
        painter.setPen(p.ink.color());
        painter.drawText(at(nameStart, nameRoom), align,
                         QFontMetricsF(nameFont).elidedText(name_, Qt::ElideRight, nameRoom));
        painter.setFont(idleFont);
        painter.setPen(p.ink.color(paper(p, 0.76, 0.64)));
        painter.drawText(at(r.width() - 14 - idleWidth, idleWidth), align, idle);
    }

  private:
    AppModel& model_;
    Theme theme_;
    std::string id_;
    QString name_;
    HoverFill* fill_;
};

// Draws the panel scaled about its top trailing corner and faded, as the layer says.
class GrowFade : public QGraphicsEffect {
  public:
    GrowFade(const AddAppLayer* layer, const PopoverChrome* panel) : layer_(layer), panel_(panel) {}

  protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap =
            sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull()) return;
        const QRectF frame = panel_->frame();
        const bool rtl = panel_->layoutDirection() == Qt::RightToLeft;
        const QPointF corner = rtl ? frame.topLeft() : frame.topRight();
        const double scale = layer_->panelScale();
        painter->save();
        painter->setOpacity(painter->opacity() * layer_->panelOpacity());
        if (scale != 1) {
            painter->translate(corner);
            painter->scale(scale, scale);
            painter->translate(-corner);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
        }
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

  private:
    const AddAppLayer* layer_;
    const PopoverChrome* panel_;
};

QLabel* listLabel(const QString& text, double size, QColor ink, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Face::system(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    return label;
}

}  // namespace

AddAppLayer::AddAppLayer(AppModel& model, const Theme& theme, std::function<void()> close,
                         std::function<void(const std::string&)> add, QWidget* parent)
    : QWidget(parent),
      model_(model),
      theme_(theme),
      close_(std::move(close)),
      add_(std::move(add)) {
    setFocusPolicy(Qt::StrongFocus);
    shown_.setOnFrame([this] { follow(); });
    build();
}

void AddAppLayer::present(bool shown) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown) {
        show();
    } else if (hasFocus() && parentWidget()) {
        parentWidget()->setFocus(Qt::OtherFocusReason);
    }
    shown_.setTarget(shown ? 1.0 : 0.0);
    follow();
}

void AddAppLayer::finish() {
    shown_.finish();
    follow();
}

double AddAppLayer::panelOpacity() const {
    return std::clamp(shown_.value(), 0.0, 1.0);
}

double AddAppLayer::panelScale() const {
    // Where motion is reduced the panel only fades.
    if (kitValues().reduceMotion) return 1.0;
    return growFrom + (1 - growFrom) * shown_.value();
}

// The panel is drawn through its effect only while it moves; the layer goes once the panel has.
void AddAppLayer::follow() {
    const double value = shown_.value();
    if (panel_ != nullptr) {
        if (auto* effect = panel_->graphicsEffect()) {
            effect->setEnabled(value < 1);
            effect->update();
        }
    }
    if (value <= 0 && shown_.target() <= 0 && !isHidden()) hide();
}

void AddAppLayer::setTheme(const Theme& theme) {
    if (theme.palette == theme_.palette) return;
    theme_ = theme;
    build();
}

void AddAppLayer::setApps(const std::optional<std::vector<std::string>>& ids) {
    if (ids == ids_ && panel_) return;
    ids_ = ids;
    build();
}

QAbstractButton* AddAppLayer::row(const std::string& id) const {
    for (const auto& [rowID, button] : rows_) {
        if (rowID == id) return button;
    }
    return nullptr;
}

void AddAppLayer::build() {
    delete panel_;
    rows_.clear();
    looking_ = nullptr;
    panel_ = new PopoverChrome(theme_, panelWidth, panelRoom, panelCorner, this);
    const Palette& p = theme_.palette;
    const QColor soft = p.ink.color(paper(p, 0.76, 0.64));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    QLabel* header = listLabel(q(ondrel::tr("Apps that can play sound")), 11, soft, content);
    header->setContentsMargins(14, 10, 14, 8);
    header->setAccessibleName(header->text());
    column->addWidget(header);
    if (!ids_) {
        looking_ = listLabel(q(ondrel::tr("Looking for installed apps…")), 12.5, soft, content);
        looking_->setContentsMargins(14, 9, 14, 9);
        column->addWidget(looking_);
    } else {
        for (const std::string& id : *ids_) {
            auto* row = new AddRow(model_, theme_, id, content);
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                if (add_) add_(id);
            });
            column->addWidget(row);
            rows_.emplace_back(id, row);
        }
    }
    content->setFixedWidth(int(panelWidth));
    panel_->setContent(content);
    auto* grow = new GrowFade(this, panel_);
    grow->setEnabled(shown_.value() < 1);
    panel_->setGraphicsEffect(grow);
    panel_->show();
    place();
}

void AddAppLayer::place() {
    if (!panel_) return;
    panel_->adjustSize();
    const QSize size = panel_->sizeHint();
    const QRectF frame = panel_->frame();
    const int top = panelTop - int(frame.top());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int left =
        rtl ? panelTrailing - int(frame.left()) : width() - panelTrailing - int(frame.right());
    panel_->setGeometry(left, top, size.width(), size.height());
}

void AddAppLayer::resizeEvent(QResizeEvent*) {
    place();
}

void AddAppLayer::paintEvent(QPaintEvent*) {
    // Black at 0.1 %: nothing to see, but the whole layer takes the clicks.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 1));
}

void AddAppLayer::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (close_) close_();
}

void AddAppLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (close_) close_();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace ondrel
