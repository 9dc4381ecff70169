#include "app/views/sheets/invite_sheet.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/kit/buttons.h"
#include "app/views/sheets/sheet_parts.h"
#include "core/engine/multi_output_engine.h"
#include "core/system/localized_text.h"
#include "platform/clock/clock.h"
#include "remotekit/remote/qr_code.h"
#include "stagekit/face.h"

namespace ondrel {

using namespace SheetParts;

namespace {

QString q(const std::string& value) {
    return QString::fromStdString(value);
}

QString text(const char* english) {
    return QCoreApplication::translate("Sheets", english);
}

constexpr double kQRScale = 8;

// The code drawn module for module (no smoothing), stretched to 220 px with rounded corners.
QPixmap qrPixmap(const GrayImage& image) {
    QImage gray(image.width, image.height, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(gray.scanLine(y), image.pixels.data() + size_t(y) * size_t(image.width),
                    size_t(image.width));
    }
    QPixmap pixmap(InviteSheet::qrSide, InviteSheet::qrSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath corner;
    corner.addRoundedRect(QRectF(pixmap.rect()), 12, 12);
    painter.setClipPath(corner);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(pixmap.rect()), gray);
    return pixmap;
}

}  // namespace

InviteSheet::InviteSheet(AppModel& model, const Theme& theme, double room,
                         std::function<void()> onClose, QWidget* parent)
    : PopoverChrome(theme, width, room, corner, parent),
      model_(model),
      theme_(theme),
      onClose_(std::move(onClose)),
      openedAt_(monotonicNow()) {
    setObjectName("inviteSheet");
    setFocusPolicy(Qt::StrongFocus);
    const Palette& p = theme_.palette;
    const QColor soft = p.ink.color(paper(p, 0.76, 0.64));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* title = label(Face::system(17, Face::Weight::semibold), p.ink.color(), false, content);
    title->setText(text("Invite guests"));
    header->addWidget(title);
    header->addStretch(1);
    done_ = new GlassPill(text("Done"), p.ink.color(), p.ink.color(paper(p, 0.075, 0.09)),
                          p.ink.color(paper(p, 0.10, 0.12)), 30, content);
    connect(done_, &QAbstractButton::clicked, this, [this] { close(); });
    header->addWidget(done_);
    column->addLayout(header);

    problem_ = label(Face::system(13), p.fault.color(), true, content);
    column->addWidget(problem_);

    invitation_ = new QWidget(content);
    auto* items = new QVBoxLayout(invitation_);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);
    qr_ = new QLabel(invitation_);
    qr_->setFixedSize(qrSide, qrSide);
    items->addWidget(qr_, 0, Qt::AlignHCenter);
    caption_ = label(Face::system(12), soft, true, invitation_);
    caption_->setText(text("Guests point their camera here, or open"));
    caption_->setAlignment(Qt::AlignCenter);
    items->addWidget(caption_);
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(8);
    linkRow->addStretch(1);
    link_ = label(Face::systemMono(13), p.ink.color(), false, invitation_);
    link_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A link reads left to right in every language.
    link_->setLayoutDirection(Qt::LeftToRight);
    linkRow->addWidget(link_);
    copy_ = new GlassPill(text("Copy"), p.ink.color(), p.ink.color(paper(p, 0.075, 0.09)),
                          p.ink.color(paper(p, 0.10, 0.12)), 28, invitation_);
    connect(copy_, &QAbstractButton::clicked, this, [this] { copyLink(); });
    linkRow->addWidget(copy_);
    linkRow->addStretch(1);
    items->addLayout(linkRow);
    count_ = label(Face::system(12), soft, false, invitation_);
    count_->setAlignment(Qt::AlignCenter);
    items->addWidget(count_);
    hint_ = label(Face::system(12, Face::Weight::medium), p.ink.color(paper(p, 0.86, 0.74)), true,
                  invitation_);
    hint_->setAlignment(Qt::AlignCenter);
    // Plain words: there is no firewall pane to open on every desktop.
    hint_->setText(q(trFormat(
        "No one joined? Allow incoming TCP connections on port %lld in this computer's firewall.",
        {std::to_string(AppModel::guestPort)})));
    items->addWidget(hint_);
    column->addWidget(invitation_);

    content->setFixedWidth(int(width));
    setContent(content);

    const auto follow = [this] { refresh(); };
    subscriptions_.push_back(model_.guestServerError.observe(follow));
    subscriptions_.push_back(model_.guestLink.observe(follow));
    subscriptions_.push_back(model_.rows.observe(follow));
    connect(&ticks_, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

InviteSheet::~InviteSheet() = default;

void InviteSheet::showEvent(QShowEvent* event) {
    PopoverChrome::showEvent(event);
    // Once per showing of the card: shown again after a sheet laid over it went, it keeps
    // "Copied" and its hint's time.
    if (!showing_) {
        showing_ = true;
        shown();
    }
    ticks_.start(1000);
    setFocus(Qt::OtherFocusReason);
}

void InviteSheet::hideEvent(QHideEvent* event) {
    ticks_.stop();
    PopoverChrome::hideEvent(event);
}

void InviteSheet::shown() {
    openedAt_ = monotonicNow();
    copied_ = false;
    model_.startGuestServerIfNeeded();
    if (model_.guestServerStarted()) model_.refreshGuestLink();
    refresh();
}

void InviteSheet::refresh() {
    const std::optional<std::string> error = model_.guestServerError();
    const std::optional<GuestLink> guestLink = model_.guestLink();
    if (error) {
        problem_->setText(q(*error));  // the model's own words
    } else if (!guestLink) {
        problem_->setText(text("This computer has no network address a phone can reach."));
    }
    problem_->setVisible(error || !guestLink);
    invitation_->setVisible(!error && guestLink);
    if (!error && guestLink) {
        const std::string url = guestLink->joinURL();
        if (drawnLink_ != url) {
            drawnLink_ = url;
            const std::optional<GrayImage> image = QRCode::cgImage(url, kQRScale);
            qr_->setVisible(image.has_value());
            if (image) qr_->setPixmap(qrPixmap(*image));
            qr_->setAccessibleName(q(trFormat("QR code for %@", {url})));
            link_->setText(q(url));
            fitLink();
        }
    }
    const QString copyTitle = copied_ ? text("Copied") : text("Copy");
    if (copy_->text() != copyTitle) {
        copy_->setText(copyTitle);
        copy_->setFixedWidth(
            int(std::ceil(QFontMetricsF(copy_->font()).horizontalAdvance(copyTitle) + 32)));
        fitLink();
    }
    const int guests = model_.guestCount();
    count_->setText(
        q(trFormat("%lld of %lld phones joined",
                   {std::to_string(guests), std::to_string(MultiOutputEngine::maxGuests)})));
    hint_->setVisible(guests == 0 && monotonicNow() - openedAt_ >= hintAfterSec);
}

// The link and Copy share one line of the card: a long address is set a little smaller rather
// than cut.
void InviteSheet::fitLink() {
    const double room = width - 2 * 24 - 8 - copy_->width();
    for (double px = 13; px >= 9; px -= 0.5) {
        link_->setFont(Face::systemMono(px));
        if (QFontMetricsF(link_->font()).horizontalAdvance(link_->text()) <= room) break;
    }
}

void InviteSheet::copyLink() {
    const std::optional<GuestLink> guestLink = model_.guestLink();
    if (!guestLink) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(q(guestLink->joinURL()));
    copied_ = true;
    refresh();
}

void InviteSheet::close() {
    if (onClose_) onClose_();
}

void InviteSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    PopoverChrome::keyPressEvent(event);
}

}  // namespace ondrel
