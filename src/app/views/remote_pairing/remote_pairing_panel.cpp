#include "app/views/remote_pairing/remote_pairing_panel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <optional>

#include "stagekit/face.h"

namespace ondrel {
namespace {

QString text(const char* english) {
    return QCoreApplication::translate("RemotePairingPanel", english);
}

// Takes focus only when clicked, so that Escape then cancels. Dragging its background moves it:
// through the window manager where it can (X11's move request, Wayland's xdg move), else by
// following the pointer.
class PanelWindow final : public QWidget {
  public:
    explicit PanelWindow(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        activateWindow();
        if (event->button() == Qt::LeftButton) {
            QWindow* handle = windowHandle();
            if (!handle || !handle->startSystemMove())
                grip_ = event->globalPosition().toPoint() - pos();
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (grip_ && (event->buttons() & Qt::LeftButton)) {
            move(event->globalPosition().toPoint() - *grip_);
            event->accept();
            return;
        }
        QWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        grip_.reset();
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            cancel_();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Closed by the desktop (Alt+F4, a close button): the pairing is cancelled as by Cancel, so
    // the phone hears of it and a new request shows its code again. The panel's own hide()
    // never closes the window, so this runs only for the user's close.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        cancel_();
    }

  private:
    std::function<void()> cancel_;
    std::optional<QPoint> grip_;  // the press's place in the window while following the pointer
};

std::unique_ptr<QWidget> makeWindow(std::function<void()> cancel) {
    auto window = std::make_unique<PanelWindow>(std::move(cancel));
    if (QGuiApplication::platformName() != "wayland") {
        window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    window->setFixedSize(RemotePairingPanel::width, RemotePairingPanel::height);
    return window;
}

void fill(QWidget& window, const QString& code, const QString& phoneName,
          const std::function<void()>& cancel) {
    delete window.layout();
    for (QObject* child : window.children()) {
        if (child->isWidgetType()) delete child;
    }
    auto* column = new QVBoxLayout(&window);
    column->setSpacing(14);
    column->setContentsMargins(24, 24, 24, 24);
    column->setAlignment(Qt::AlignCenter);

    // The name comes from the phone: plain text, never markup. It wraps onto a second line and
    // is cut short with "…" beyond that.
    auto* title = new QLabel;
    title->setObjectName("title");
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(Face::system(14, Face::Weight::semibold));
    title->setAlignment(Qt::AlignCenter);
    title->setFixedWidth(RemotePairingPanel::titleWidth);
    title->setText(RemotePairingPanel::titleFor(phoneName, title->font()));
    column->addWidget(title);

    auto* digits = new QWidget;
    digits->setObjectName("code");
    digits->setLayoutDirection(Qt::LeftToRight);  // as on the phone, in every language
    auto* row = new QHBoxLayout(digits);
    row->setSpacing(10);
    row->setContentsMargins(0, 0, 0, 0);
    const QFont digitFont = Face::systemMono(40, Face::Weight::medium);
    const QColor fill = window.palette().color(QPalette::WindowText);
    const QString cellStyle = QString("background: rgba(%1,%2,%3,0.08); border-radius: 16px;")
                                  .arg(fill.red())
                                  .arg(fill.green())
                                  .arg(fill.blue());
    for (const QChar c : code) {
        auto* cell = new QLabel(QString(c));
        cell->setFont(digitFont);
        cell->setFixedSize(54, 66);
        cell->setAlignment(Qt::AlignCenter);
        cell->setStyleSheet(cellStyle);
        row->addWidget(cell);
    }
    column->addWidget(digits, 0, Qt::AlignCenter);

    auto* hint = new QLabel(text("Type this code on the iPhone."));
    hint->setFont(Face::system(12));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    auto* button = new QPushButton(text("Cancel"));
    button->setObjectName("cancel");
    QObject::connect(button, &QPushButton::clicked, [cancel] { cancel(); });
    column->addWidget(button, 0, Qt::AlignCenter);
}

void place(QWidget& window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect visible = screen->availableGeometry();
    window.move(visible.center().x() - RemotePairingPanel::width / 2,
                visible.center().y() - RemotePairingPanel::height / 2);
}

}  // namespace

QString RemotePairingPanel::titleFor(const QString& phoneName, const QFont& font) {
    // The name is isolated so that a name in another script does not reorder the sentence.
    auto sentence = [](const QString& name) {
        return text("%1 wants to pair").arg(QChar(0x2068) + name + QChar(0x2069));
    };
    const QFontMetrics metrics(font);
    const int most = titleLines * metrics.lineSpacing();
    auto fits = [&](const QString& title) {
        return metrics.boundingRect(QRect(0, 0, titleWidth, 10 * most), Qt::TextWordWrap, title)
                   .height() <= most;
    };
    if (fits(sentence(phoneName))) return sentence(phoneName);
    // The longest start of the name that fits with "…" after it (whole characters, never half
    // a surrogate pair).
    const QList<uint> letters = phoneName.toUcs4();
    auto cut = [&](qsizetype n) {
        return sentence(
            QString::fromUcs4(reinterpret_cast<const char32_t*>(letters.constData()), n) +
            QChar(0x2026));
    };
    qsizetype low = 0, high = letters.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(cut(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    return cut(low);
}

RemotePairingPanel::RemotePairingPanel() = default;

RemotePairingPanel::~RemotePairingPanel() = default;

void RemotePairingPanel::show(const std::string& code, const std::string& phoneName,
                              std::function<void()> onCancel) {
    onCancel_ = std::move(onCancel);
    if (!panel_) panel_ = makeWindow([this] { cancel(); });
    fill(*panel_, QString::fromStdString(code), QString::fromStdString(phoneName),
         [this] { cancel(); });
    place(*panel_);
    panel_->show();
    panel_->raise();
    if (QGuiApplication::platformName() == "wayland") {
        // Wayland keeps no window above the others for an application and places windows
        // itself; what it offers is activation (xdg-activation): the compositor raises the
        // panel, or says the application asks for attention.
        panel_->windowHandle()->requestActivate();
        QApplication::alert(panel_.get());
    }
}

void RemotePairingPanel::hide() {
    if (!panel_) return;
    panel_->hide();
    panel_.release()->deleteLater();  // it may be the one whose button is being handled
}

void RemotePairingPanel::cancel() {
    auto onCancel = std::move(onCancel_);
    onCancel_ = {};
    if (onCancel) onCancel();
    hide();
}

}  // namespace ondrel
