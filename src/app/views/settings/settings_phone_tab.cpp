// The iPhone tab: the phones paired with this computer, when each was paired and last seen,
// and forgetting one; and the About tab: name, version, what Ondrel does and where its sound
// comes from.

#include <QApplication>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/remote/remote_service.h"
#include "app/views/kit/buttons.h"
#include "app/views/settings/phone_dates.h"
#include "app/views/settings/settings_controls.h"
#include "app/views/settings/settings_sheet.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

QWidget* SettingsSheet::makePhones() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);
    noPhone_ =
        textLabel(q(ondrel::tr("No iPhone is paired. Open Ondrel Remote on an iPhone on this "
                               "Wi-Fi, tap this computer, and type the code it shows.")),
                  Face::system(12.5), settingsInk(theme_, 0.86, 0.74), page);
    noPhone_->setContentsMargins(0, 12, 0, 12);
    column->addWidget(noPhone_);
    phoneRows_ = new QVBoxLayout;
    phoneRows_->setSpacing(0);
    column->addLayout(phoneRows_);
    QLabel* note = textLabel(
        q(ondrel::tr("An iPhone that hasn’t connected for 90 days is removed on its own.")),
        Face::system(11.5), settingsInk(theme_, 0.76, 0.64), page);
    note->setContentsMargins(0, 8, 0, 0);
    column->addWidget(note);
    refreshPhones();
    return page;
}

void SettingsSheet::refreshPhones() {
    if (!phoneRows_) return;
    while (QLayoutItem* item = phoneRows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    removeButtons_.clear();
    RemoteService* remote = environment_.remote;
    const std::vector<RemoteStore::PairedPhone> phones =
        remote ? remote->pairedPhones() : std::vector<RemoteStore::PairedPhone>{};
    noPhone_->setVisible(phones.empty());
    const double now = environment_.wallNow ? environment_.wallNow()
                                            : QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const QString locale = environment_.locale.isEmpty() ? QLocale().name() : environment_.locale;
    for (const RemoteStore::PairedPhone& phone : phones) {
        const bool connected = remote->connectedIDs().count(phone.id) > 0;
        auto* remove =
            new GlassPill(q(ondrel::tr("Remove")), theme_.palette.ink.color(),
                          settingsInk(theme_, 0.075, 0.09), settingsInk(theme_, 0.10, 0.12), 30);
        remove->setToolTip(q(ondrel::tr("Unpair this iPhone. It asks for a code next time.")));
        // Forgets the phone and cuts its connection at once; it pairs again with a new code.
        connect(remove, &QAbstractButton::clicked, this,
                [remote, id = phone.id] { remote->unpair(id); });
        removeButtons_.push_back(remove);
        auto* row = new SettingRow(
            theme_, QString::fromStdString(phone.name),
            PhoneDates::detail(phone.paired, phone.seen, connected, now, locale), remove);
        phoneRows_->addWidget(row);
        row->show();
    }
    if (!tabPages_.empty()) fitHeight();
}

QWidget* SettingsSheet::makeAbout() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 4);
    column->setSpacing(14);

    auto* identity = new QHBoxLayout;
    identity->setSpacing(14);
    auto* icon = new QLabel(page);
    icon->setFixedSize(56, 56);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) icon->setPixmap(appIcon.pixmap(56, 56));
    identity->addWidget(icon);
    auto* name = textLabel(QStringLiteral("Ondrel"), Face::system(19, Face::Weight::semibold),
                           theme_.palette.ink.color(), page);
    QFont nameFont = name->font();
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.38);
    name->setFont(nameFont);
    name->setWordWrap(false);
    const QString version =
        environment_.version.isEmpty() ? QStringLiteral("1.0") : environment_.version;
    auto* versionLabel =
        textLabel(version, Face::systemMono(12), settingsInk(theme_, 0.76, 0.64), page);
    versionLabel->setObjectName(QStringLiteral("version"));
    versionLabel->setWordWrap(false);
    identity->addWidget(name, 0, Qt::AlignVCenter);
    identity->addSpacing(10 - 14);
    identity->addWidget(versionLabel, 0, Qt::AlignVCenter);
    identity->addStretch(1);
    column->addLayout(identity);

    column->addWidget(textLabel(
        q(ondrel::tr(
            "Plays one capture through up to eight outputs at once and holds them in time. "
            "Each output carries its own delay, up to five seconds either way, measured "
            "against whichever output sits earliest.")),
        Face::system(12.5), settingsInk(theme_, 0.86, 0.74), page));
    column->addWidget(textLabel(
        q(ondrel::tr("System audio is captured through a virtual output of your sound server.")),
        Face::system(12), settingsInk(theme_, 0.76, 0.64), page));

    update_ =
        new GlassPill(q(ondrel::tr("Check for Updates…")), theme_.palette.ink.color(),
                      settingsInk(theme_, 0.075, 0.09), settingsInk(theme_, 0.10, 0.12), 30, page);
    // Distributions update the application; this copy can never check for itself, and the
    // button looks as unavailable as it is.
    update_->setEnabled(false);
    auto* faded = new QGraphicsOpacityEffect(update_);
    faded->setOpacity(0.45);
    update_->setGraphicsEffect(faded);
    auto* updateRow = new QHBoxLayout;
    updateRow->setContentsMargins(0, 4, 0, 0);
    updateRow->addWidget(update_);
    updateRow->addStretch(1);
    column->addLayout(updateRow);
    return page;
}

}  // namespace ondrel
