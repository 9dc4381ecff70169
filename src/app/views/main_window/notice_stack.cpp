#include "app/views/main_window/notice_stack.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString text(const char* english) {
    return QCoreApplication::translate("MainWindow", english);
}

QString q(const std::string& value) {
    return QString::fromStdString(value);
}

RGB toneColor(Notice::Tone tone, const Theme& theme) {
    switch (tone) {
        case Notice::Tone::fault:
            return theme.palette.fault;
        case Notice::Tone::warn:
            return theme.palette.priming;
        case Notice::Tone::good:
            return theme.palette.ramp[2];
    }
    return theme.palette.ink;
}

QLabel* plainLabel(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // notices carry names from outside
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

bool opensNothingHere(const std::string& title);

}  // namespace

NoticeStack::NoticeStack(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(30, 10, 16, 10);
    row->setSpacing(12);

    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    title_ = plainLabel(this, Face::system(13, Face::Weight::semibold));
    line_ = plainLabel(this, Face::system(12));
    why_ = plainLabel(this, Face::system(11.5));
    why_->hide();
    words->addWidget(title_);
    words->addWidget(line_);
    words->addWidget(why_);
    row->addLayout(words, 1);

    whyToggle_ = new QToolButton(this);
    whyToggle_->setText(text("Why?"));
    whyToggle_->setAutoRaise(true);
    connect(whyToggle_, &QToolButton::clicked, this, [this] {
        whyOpen_ = !whyOpen_;
        why_->setVisible(whyOpen_);
    });
    row->addWidget(whyToggle_, 0, Qt::AlignVCenter);

    secondary_ = new QPushButton(this);
    connect(secondary_, &QPushButton::clicked, this, [this] { press(NoticeButton::secondary); });
    row->addWidget(secondary_, 0, Qt::AlignVCenter);
    primary_ = new QPushButton(this);
    primary_->setDefault(false);
    connect(primary_, &QPushButton::clicked, this, [this] { press(NoticeButton::primary); });
    row->addWidget(primary_, 0, Qt::AlignVCenter);

    more_ = new QLabel(this);
    more_->setFont(Face::system(11.5, Face::Weight::medium));
    row->addWidget(more_, 0, Qt::AlignVCenter);

    close_ = new QToolButton(this);
    close_->setText(QStringLiteral("\u00D7"));
    close_->setAutoRaise(true);
    close_->setToolTip(text("Dismiss"));
    close_->setAccessibleName(text("Dismiss"));
    connect(close_, &QToolButton::clicked, this, [this] {
        if (shown_) model_.dismissNotice(*shown_);
        follow();
    });
    row->addWidget(close_, 0, Qt::AlignTop);

    auto watch = [this](const auto& observed) {
        subscriptions_.push_back(observed.observe([this] { follow(); }));
    };
    watch(model_.rows);
    // The devices alone can change what is said: the last output gone means the server is.
    watch(model_.outputDevices);
    watch(model_.airplayReceivers);
    watch(model_.airplayAvailable);
    watch(model_.canInstallDriver);
    watch(model_.driverName);
    watch(model_.isRunning);
    watch(model_.dismissedNotices);
    watch(model_.startError);
    watch(model_.driverInstallError);
    watch(model_.restoredOutput);
    watch(model_.blackHoleInstalled);
    watch(model_.installingDriver);
    watch(model_.guestServerError);
    watch(model_.unkeptPassword);
    watch(model_.discoveryRunning);
    follow();
}

NoticeStack::~NoticeStack() = default;

namespace {

// These would open a place in another system's settings; here the button only dismisses.
bool opensNothingHere(const std::string& title) {
    for (const char* elsewhere : {"Open Network settings", "Open Firewall settings", "Open Home"}) {
        if (title == ondrel::tr(elsewhere)) return true;
    }
    return false;
}

}  // namespace

QString NoticeStack::buttonTitle(const std::string& title) {
    return opensNothingHere(title) ? text("OK") : q(title);
}

void NoticeStack::press(NoticeButton button) {
    if (!shown_) return;
    const Notice notice = *shown_;
    const std::string& title =
        button == NoticeButton::primary ? notice.primary : notice.secondary.value_or("");
    if (opensNothingHere(title)) {
        model_.dismissNotice(notice);
    } else {
        model_.act(notice, button);
    }
    follow();
}

void NoticeStack::setTheme(const Theme& theme) {
    theme_ = theme;
    drawn_.reset();
    if (shown_) follow();
}

void NoticeStack::follow() {
    const std::vector<Notice> notices = model_.notices();
    if (notices.empty()) {
        shown_.reset();
        drawn_.reset();
        hide();
        return;
    }
    const Notice& first = notices.front();
    if (!shown_ || shown_->id != first.id) whyOpen_ = false;
    shown_ = first;
    // The stack follows every change of the rows (several a second while sending): the same
    // notice, drawn the same way, is left as it is.
    const Drawn drawn{first, int(notices.size()) - 1, whyOpen_};
    if (drawn_ == drawn) return;
    drawn_ = drawn;
    title_->setText(q(first.title));
    line_->setText(q(first.line));
    why_->setText(q(first.why.value_or("")));
    why_->setVisible(whyOpen_ && first.why);
    whyToggle_->setVisible(first.why.has_value());
    primary_->setText(buttonTitle(first.primary).replace('&', QStringLiteral("&&")));
    primary_->setVisible(!first.primary.empty());
    secondary_->setVisible(first.secondary.has_value());
    if (first.secondary) {
        secondary_->setText(buttonTitle(*first.secondary).replace('&', QStringLiteral("&&")));
    }
    const int rest = int(notices.size()) - 1;
    more_->setVisible(rest > 0);
    more_->setText(QCoreApplication::translate("MainWindow", "+%n more", nullptr, rest));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, theme_.palette.ink.color(0.92));
    setPalette(palette);
    const RGB ink = theme_.palette.ink;
    const auto rgba = [&ink](double opacity) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(ink.r).arg(ink.g).arg(ink.b).arg(opacity);
    };
    // A sheet set again, even the same one, is parsed and every widget under it polished and
    // laid out anew.
    const auto sheet = [](QWidget* widget, const QString& text) {
        if (widget->styleSheet() != text) widget->setStyleSheet(text);
    };
    sheet(line_, QStringLiteral("color: %1").arg(rgba(0.7)));
    sheet(why_, QStringLiteral("color: %1").arg(rgba(0.62)));
    const QString plain = QStringLiteral("QToolButton { color: %1; border: none; }");
    sheet(whyToggle_, plain.arg(rgba(0.72)));
    sheet(close_, plain.arg(rgba(0.6)));
    const QString button = QStringLiteral(
        "QPushButton { color: %1; background: %2; border: none; border-radius: 8px;"
        " padding: 5px 12px; }");
    sheet(primary_, button.arg(rgba(0.95), rgba(0.16)));
    sheet(secondary_, button.arg(rgba(0.8), rgba(0.07)));
    show();
    update();
}

void NoticeStack::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(12, 4, -12, -4);
    const RGB tone = toneColor(shown_->tone, theme_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.color(0.12));
    painter.drawRoundedRect(card, 14, 14);
    // The tone's bar along the leading edge.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF bar(rtl ? card.right() - 10 : card.left() + 6, card.top() + 10, 4,
                     card.height() - 20);
    painter.setBrush(tone.color(1));
    painter.drawRoundedRect(bar, 2, 2);
}

}  // namespace ondrel
