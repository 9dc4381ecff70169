#include "app/views/apps/group_sheet.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/apps/app_icon_view.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/kit/volume_track.h"
#include "core/mixer/mixer_texts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "uikit/kit_accessible.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// An opacity that differs between the light (paper) and the dark palette.
double paper(const Palette& p, double light, double dark) {
    return p.isPaper ? light : dark;
}

QLabel* plainLabel(const QFont& font, QColor ink, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    return label;
}

// A text field that has its row redrawn when it gains or loses the focus (the row's ring).
class RowField : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        if (parentWidget()) parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (parentWidget()) parentWidget()->update();
    }
};

// A bare text field: the capsule behind it is drawn by its row.
QLineEdit* bareField(const QFont& font, QColor ink, const QString& placeholder, QWidget* parent) {
    auto* field = new RowField(parent);
    field->setFrame(false);
    field->setFont(font);
    field->setPlaceholderText(placeholder);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ink);
    QColor hint = ink;
    hint.setAlphaF(hint.alphaF() * 0.45f);
    palette.setColor(QPalette::PlaceholderText, hint);
    field->setPalette(palette);
    return field;
}

// A capsule behind a row of the sheet, with a 2-px inner ring while `ringed` says so.
class Capsule : public QWidget {
  public:
    Capsule(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {}
    std::function<std::optional<QColor>()> ring;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        if (ring) {
            if (std::optional<QColor> color = ring()) {
                const QRectF inner = r.adjusted(1, 1, -1, -1);
                painter.setPen(QPen(*color, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
            }
        }
    }

  private:
    QColor fill_;
};

// A symbol of the icon set, hidden from accessibility.
class Mark : public QWidget {
  public:
    Mark(const char* symbol, QColor color, int size, QWidget* parent)
        : QWidget(parent), symbol_(symbol), color_(color) {
        setFixedSize(size, size);
        hideFromAccessibility(this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, symbol_, QRectF(rect()), color_);
    }

  private:
    const char* symbol_;
    QColor color_;
};

// The search field's clear button: a filled circle with a cross.
class ClearButton : public QAbstractButton {
  public:
    ClearButton(QColor color, QWidget* parent) : QAbstractButton(parent), color_(color) {
        setFixedSize(14, 14);
        clickable(this);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, "xmark.circle.fill", QRectF(rect()).adjusted(1, 1, -1, -1), color_);
    }

  private:
    QColor color_;
};

// One app of the list: its icon, name and note, and the tick. Its whole rectangle is the
// button; checked means ticked.
class ChoiceRow : public QAbstractButton {
  public:
    ChoiceRow(AppModel& model, const Theme& theme, std::string id, QWidget* parent)
        : QAbstractButton(parent), model_(model), theme_(theme), id_(std::move(id)) {
        setCheckable(true);
        setFixedHeight(36);
        const Palette& p = theme_.palette;
        fill_ = new HoverFill(this, Qt::transparent, p.ink.color(paper(p, 0.035, 0.038)));
        clickable(this);
    }
    const std::string& id() const { return id_; }
    void set(const QString& name, const QString& note, bool ticked) {
        name_ = name;
        note_ = note;
        setChecked(ticked);
        const Palette& p = theme_.palette;
        const QColor base = ticked ? p.ink.color(paper(p, 0.045, 0.05)) : QColor(Qt::transparent);
        fill_->setColors(base, p.ink.color(paper(p, 0.035, 0.038)));
        setAccessibleName(name);
        setAccessibleDescription(note);
        update();
    }
    const QString& noteText() const { return note_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& p = theme_.palette;
        const QRectF r = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_->color());
        painter.drawRoundedRect(r, 12, 12);

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Lays out from the reading start: icon, name, note; the tick at the reading end.
        auto at = [&](double start, double w) {
            return rtl ? QRectF(r.right() - start - w, 0, w, r.height())
                       : QRectF(r.left() + start, 0, w, r.height());
        };
        const QRectF icon = at(8, 20).adjusted(0, 8, 0, -8);
        AppIcons::paint(painter, icon, model_, id_, theme_);

        const QRectF tick = at(r.width() - 8 - 20, 20).adjusted(0, 8, 0, -8);
        const bool ticked = isChecked();
        if (ticked) {
            painter.setBrush(theme_.accent().color());
            painter.drawEllipse(tick);
            paintSymbol(painter, "checkmark", tick.adjusted(5.5, 5.5, -5.5, -5.5),
                        p.isPaper ? QColor(Qt::white) : QColor(Qt::black));
        } else {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(p.ink.color(paper(p, 0.09, 0.1)), 1.5));
            painter.drawEllipse(tick.adjusted(0.75, 0.75, -0.75, -0.75));
            painter.setPen(Qt::NoPen);
        }

        const QFont nameFont = Face::system(13);
        const QFont noteFont = Face::system(11);
        const double textStart = 8 + 20 + 10;
        const double textRoom = r.width() - textStart - 6 - 20 - 8;
        const double noteWidth =
            note_.isEmpty() ? 0 : QFontMetricsF(noteFont).horizontalAdvance(note_);
        const double nameRoom = std::max(0.0, textRoom - (note_.isEmpty() ? 0 : noteWidth + 10));
        const QString name = QFontMetricsF(nameFont).elidedText(name_, Qt::ElideRight, nameRoom);
        const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(name);
        const Qt::Alignment align =
            Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        painter.setFont(nameFont);
        painter.setPen(p.ink.color());
        painter.drawText(at(textStart, nameRoom), align, name);
        if (!note_.isEmpty()) {
            painter.setFont(noteFont);
            painter.setPen(p.ink.color(paper(p, 0.66, 0.56)));
            painter.drawText(at(textStart + nameWidth + 10, noteWidth + 1), align, note_);
        }
    }

  private:
    AppModel& model_;
    Theme theme_;
    std::string id_;
    QString name_, note_;
    HoverFill* fill_;
};

}  // namespace

GroupSheet::GroupSheet(AppModel& model, const Theme& theme, GroupSheetRequest request,
                       std::function<void()> onClose, double room, QWidget* parent)
    : PopoverChrome(theme, width, room, corner, parent),
      model_(model),
      theme_(theme),
      request_(std::move(request)),
      onClose_(std::move(onClose)) {
    setObjectName("groupSheet");
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    const Palette& p = theme_.palette;
    const QColor ink = p.ink.color();
    const QColor quiet = p.ink.color(paper(p, 0.66, 0.56));
    const QColor soft = p.ink.color(paper(p, 0.76, 0.64));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    // The header: title, Cancel and Save (or Create).
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    title_ = plainLabel(Face::system(15, Face::Weight::medium), ink, content);
    header->addWidget(title_, 1);
    header->addSpacing(8);
    cancel_ = new GlassPill(q(ondrel::tr("Cancel")), ink, p.ink.color(paper(p, 0.075, 0.09)),
                            p.ink.color(paper(p, 0.1, 0.12)), 28, content);
    cancel_->setAccessibleName(cancel_->text());
    connect(cancel_, &QAbstractButton::clicked, this, [this] { close(); });
    header->addWidget(cancel_);
    save_ = new GlassPill(q(ondrel::tr("Create")), ink, Qt::transparent, std::nullopt, 28, content);
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    header->addWidget(save_);
    column->addLayout(header);

    // The name: a field for a new or custom group, the fixed name of an automatic one.
    auto* nameRow = new Capsule(p.ink.color(paper(p, 0.06, 0.07)), content);
    nameRow_ = nameRow;
    nameRow_->setFixedHeight(34);
    auto* nameLine = new QHBoxLayout(nameRow_);
    nameLine->setContentsMargins(14, 0, 14, 0);
    nameLine->setSpacing(10);
    nameField_ = bareField(Face::system(13), ink, q(ondrel::tr("Evening")), nameRow_);
    nameField_->setAccessibleName(q(ondrel::tr("Name")));
    nameLine->addWidget(nameField_, 1);
    nameLine->addWidget(plainLabel(Face::system(11), quiet, nameRow_));
    static_cast<QLabel*>(nameLine->itemAt(1)->widget())->setText(q(ondrel::tr("Name")));
    hideFromAccessibility(nameLine->itemAt(1)->widget());
    const QColor ring = theme_.accent().color(0.85);
    nameRow->ring = [this, ring]() -> std::optional<QColor> {
        if (nameField_->hasFocus()) return ring;
        return std::nullopt;
    };
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        name_ = text.toStdString();
        refresh();
    });
    connect(nameField_, &QLineEdit::returnPressed, this, [this] { save(); });
    column->addWidget(nameRow_);

    fixedRow_ = new Capsule(p.ink.color(paper(p, 0.045, 0.05)), content);
    fixedRow_->setFixedHeight(34);
    auto* fixedLine = new QHBoxLayout(fixedRow_);
    fixedLine->setContentsMargins(14, 0, 14, 0);
    fixedLine->setSpacing(10);
    fixedName_ = plainLabel(Face::system(13), ink, fixedRow_);
    fixedLine->addWidget(fixedName_, 1);
    QLabel* automatic = plainLabel(Face::system(11), quiet, fixedRow_);
    automatic->setText(q(ondrel::tr("Automatic")));
    fixedLine->addWidget(automatic);
    column->addWidget(fixedRow_);

    // The level: a track, moved freely until Save.
    auto* levelLine = new QHBoxLayout;
    levelLine->setSpacing(10);
    QLabel* levelLabel = plainLabel(Face::system(12), soft, content);
    levelLabel->setText(q(ondrel::tr("Group level")));
    levelLabel->setFixedWidth(74);
    hideFromAccessibility(levelLabel);
    levelLine->addWidget(levelLabel);
    track_ = new VolumeTrack(theme_.hue(0).color(), theme_, 236, content);
    track_->setAccessibleName(q(ondrel::tr("Group level")));
    track_->setOnChange([this](double v) {
        level_ = std::clamp(v, 0.0, 1.0);
        refresh();
    });
    levelLine->addWidget(track_);
    levelLine->addStretch(1);
    percent_ = plainLabel(Face::systemMono(12), p.ink.color(paper(p, 0.86, 0.74)), content);
    percent_->setFixedWidth(36);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hideFromAccessibility(percent_);
    levelLine->addWidget(percent_);
    column->addLayout(levelLine);

    // The checklist: its title, the search field, then the list or a note that it is empty.
    auto* checklist = new QVBoxLayout;
    checklist->setSpacing(2);
    QLabel* listTitle = plainLabel(Face::system(11.5), soft, content);
    listTitle->setText(q(ondrel::tr("Apps · each keeps its own level")));
    checklist->addWidget(listTitle);
    checklist->addSpacing(6);
    auto* searchRow = new Capsule(p.ink.color(paper(p, 0.06, 0.07)), content);
    searchRow->setFixedHeight(28);
    auto* searchLine = new QHBoxLayout(searchRow);
    searchLine->setContentsMargins(12, 0, 12, 0);
    searchLine->setSpacing(7);
    searchLine->addWidget(new Mark("magnifyingglass", soft, 11, searchRow));
    search_ = bareField(Face::system(12.5), ink, q(ondrel::tr("Find any app")), searchRow);
    search_->setAccessibleName(
        q(ondrel::tr("Find any app to add, including ones that have not played")));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool wasEmpty = query_.empty();
        query_ = text.toStdString();
        if (wasEmpty != query_.empty()) askForInstalled();
        refresh();
    });
    searchLine->addWidget(search_, 1);
    clear_ = new ClearButton(quiet, searchRow);
    clear_->setToolTip(q(ondrel::tr("Clear")));
    clear_->setAccessibleName(q(ondrel::tr("Clear")));
    connect(clear_, &QAbstractButton::clicked, this, [this] { search_->clear(); });
    searchLine->addWidget(clear_);
    checklist->addWidget(searchRow);
    checklist->addSpacing(6);
    empty_ = plainLabel(Face::system(12), quiet, content);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(0, 8, 0, 8);
    checklist->addWidget(empty_);
    list_ = new QScrollArea(content);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(2);
    rowsLayout_->addStretch(1);
    list_->setWidget(rows_);
    // (setWidget turns the fill on.)
    rows_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    checklist->addWidget(list_);
    column->addLayout(checklist);

    // An automatic group's way back to its rule.
    resetRow_ = new QWidget(content);
    auto* resetLine = new QHBoxLayout(resetRow_);
    resetLine->setContentsMargins(0, 0, 0, 0);
    resetLine->setSpacing(8);
    reset_ = new GlassPill(q(ondrel::tr("Reset to automatic")), p.accentInk.color(),
                           p.ink.color(paper(p, 0.06, 0.07)), p.ink.color(paper(p, 0.075, 0.09)),
                           28, resetRow_);
    reset_->setAccessibleName(reset_->text());
    connect(reset_, &QAbstractButton::clicked, this, [this] {
        const std::optional<MixerGroup> now = group();
        if (!now || !now->automatic()) return;
        members_ = MixerSettings::ruleMembers(*now->automatic());
        refresh();
    });
    resetLine->addWidget(reset_);
    resetLine->addStretch(1);
    QLabel* kept = plainLabel(Face::system(11), quiet, resetRow_);
    kept->setText(q(ondrel::tr("Your changes beat the rule and are kept.")));
    resetLine->addWidget(kept);
    column->addWidget(resetRow_);

    content->setFixedWidth(int(width));
    setContent(content);

    auto follow = [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshQueued_ = false;
            refresh();
        });
    };
    subscriptions_.push_back(model_.mixer.observe(follow));
    subscriptions_.push_back(model_.appSources.observe(follow));
    load();
    refresh();
}

GroupSheet::~GroupSheet() = default;

std::optional<MixerGroup> GroupSheet::group() const {
    if (!request_.editGroupID) return std::nullopt;
    return model_.mixer().group(*request_.editGroupID);
}

bool GroupSheet::editsAutomatic() const {
    const std::optional<MixerGroup> g = group();
    return g && g->automatic().has_value();
}

bool GroupSheet::canSave() const {
    return !QString::fromStdString(name_).trimmed().isEmpty();
}

void GroupSheet::load() {
    if (loaded_) return;
    loaded_ = true;
    if (const std::optional<MixerGroup> g = group()) {
        name_ = g->name;
        level_ = g->level;
        members_ = MixerSettings::members(*g);
        nameField_->setText(q(name_));
        return;
    }
    level_ = 1.0;
    // The caret goes into the name once the card is up.
    QTimer::singleShot(0, this, [this] {
        if (nameField_->isVisible()) nameField_->setFocus(Qt::OtherFocusReason);
    });
}

void GroupSheet::showEvent(QShowEvent* event) {
    load();
    PopoverChrome::showEvent(event);
}

int GroupSheet::nextHue() const {
    MixerSettings copy = model_.mixer();
    const std::string id = copy.createGroup("?", 1.0, {});
    const std::optional<MixerGroup> made = copy.group(id);
    return made ? int(made->hue) : 0;
}

bool GroupSheet::lessByName(const std::string& a, const std::string& b) const {
    return collator_.compare(q(model_.appName(a)), q(model_.appName(b))) < 0;
}

std::vector<std::string> GroupSheet::choices() const {
    std::set<std::string> base;
    for (const AppSource& source : model_.playingApps()) base.insert(source.id());
    for (const std::string& id : model_.rememberedApps()) base.insert(id);
    base.insert(members_.begin(), members_.end());
    if (const std::optional<MixerGroup> g = group()) {
        const std::set<std::string> now = MixerSettings::members(*g);
        base.insert(now.begin(), now.end());
    }
    std::optional<std::set<std::string>> installed;
    auto isInstalled = [&](const std::string& id) {
        if (!installed) {
            const std::vector<std::string> apps = model_.installedApps();
            installed.emplace(apps.begin(), apps.end());
        }
        return installed->contains(id);
    };
    std::vector<std::string> kept;
    for (const std::string& id : base) {
        if (model_.appSource(id) || model_.mixer().apps.contains(id) || isInstalled(id))
            kept.push_back(id);
    }
    auto byName = [this](std::vector<std::string>& ids) {
        std::stable_sort(
            ids.begin(), ids.end(),
            [this](const std::string& a, const std::string& b) { return lessByName(a, b); });
    };
    byName(kept);

    // Trimmed of spaces and tabs only, as typed otherwise; compared in lower case.
    QString search = q(query_);
    while (!search.isEmpty() && (search.front() == u' ' || search.front() == u'\t'))
        search.remove(0, 1);
    while (!search.isEmpty() && (search.back() == u' ' || search.back() == u'\t')) search.chop(1);
    search = search.toLower();
    if (search.isEmpty()) return kept;

    std::vector<std::string> out;
    for (const std::string& id : kept) {
        if (q(model_.appName(id)).toLower().contains(search)) out.push_back(id);
    }
    std::vector<std::string> extras;
    for (const std::string& id : installed_) {
        if (base.contains(id)) continue;
        if (q(model_.appName(id)).toLower().contains(search)) extras.push_back(id);
    }
    byName(extras);
    out.insert(out.end(), extras.begin(), extras.end());
    return out;
}

std::string GroupSheet::note(const std::string& id) const {
    const bool ticked = members_.contains(id);
    if (const std::optional<MixerGroup> g = group(); g && g->automatic()) {
        const bool inRule = MixerSettings::ruleMembers(*g->automatic()).contains(id);
        if (inRule && ticked) return ondrel::tr("Joined by the rule");
        if (inRule) return ondrel::tr("Removed by you");
        if (ticked) return ondrel::tr("Added by you");
    }
    if (model_.isPlaying(id)) return ondrel::tr("Playing");
    return {};
}

void GroupSheet::toggle(const std::string& id) {
    if (!members_.erase(id)) members_.insert(id);
    refresh();
}

void GroupSheet::askForInstalled() {
    if (query_.empty() || !installed_.empty()) return;
    // The desktop entries are read once for the whole process; the sheet asks for them the
    // first time the user searches, after this keystroke has been drawn.
    QTimer::singleShot(0, this, [this] {
        if (!installed_.empty()) return;
        installed_ = model_.installedApps();
        refresh();
    });
}

void GroupSheet::save() {
    if (!canSave() || closing_) return;
    if (const std::optional<MixerGroup> g = group()) {
        const std::string& id = g->id;
        if (g->isCustom() && name_ != g->name) model_.renameGroup(id, name_);
        if (level_ != g->level) model_.setGroupLevel(id, level_);
        model_.setGroupMembers(id, members_);
    } else {
        model_.createGroup(name_, level_, members_);
    }
    close();
}

void GroupSheet::close() {
    if (closing_) return;
    closing_ = true;
    subscriptions_.clear();
    if (onClose_) onClose_();
}

void GroupSheet::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return is the sheet's default action, wherever the focus is in it.
            if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                save();
                return;
            }
            break;
        default:
            break;
    }
    PopoverChrome::keyPressEvent(event);
}

QAbstractButton* GroupSheet::row(const std::string& id) const {
    for (size_t i = 0; i < listed_.size() && i < rowButtons_.size(); ++i) {
        if (listed_[i] == id) return rowButtons_[i];
    }
    return nullptr;
}

void GroupSheet::refresh() {
    if (closing_) return;
    const Palette& p = theme_.palette;
    const std::optional<MixerGroup> g = group();
    const bool automatic = g && g->automatic();
    title_->setText(g ? q(trFormat("Edit %@", {isolated(MixerTexts::groupName(*g))}))
                      : q(ondrel::tr("New group")));

    save_->setTitle(g ? q(ondrel::tr("Save")) : q(ondrel::tr("Create")));
    save_->setAccessibleName(save_->text());
    const bool can = canSave();
    save_->setEnabled(can);
    if (can) {
        const QColor accent = theme_.accent().color();
        save_->setInk(p.isPaper ? QColor(Qt::white) : QColor(Qt::black));
        save_->setSurface(accent, accent);
    } else {
        save_->setInk(p.ink.color(paper(p, 0.66, 0.56)));
        save_->setSurface(p.ink.color(paper(p, 0.06, 0.07)), std::nullopt);
    }

    nameRow_->setVisible(!automatic);
    fixedRow_->setVisible(automatic);
    if (automatic) fixedName_->setText(q(MixerTexts::groupName(*g)));
    nameRow_->update();

    const int hue = g ? int(g->hue) : nextHue();
    track_->setFill(theme_.hue(hue).color());
    track_->setValue(level_);
    percent_->setText(q(AppModel::percent(level_)));

    clear_->setVisible(!query_.empty());
    const std::vector<std::string> ids = choices();
    if (ids.empty()) {
        empty_->setText(query_.empty()
                            ? q(ondrel::tr("Apps appear here once they have played on this "
                                           "computer. Find any app above to add it now."))
                            : q(trFormat("No installed app called “%@”.", {isolated(query_)})));
    }
    empty_->setVisible(ids.empty());
    list_->setVisible(!ids.empty());
    refreshList(ids);

    resetRow_->setVisible(automatic);
    remeasure();
}

void GroupSheet::refreshList(const std::vector<std::string>& ids) {
    if (ids != listed_) {
        for (QAbstractButton* b : rowButtons_) delete b;
        rowButtons_.clear();
        for (size_t i = 0; i < ids.size(); ++i) {
            auto* row = new ChoiceRow(model_, theme_, ids[i], rows_);
            const std::string id = ids[i];
            connect(row, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
            rowsLayout_->insertWidget(int(i), row);
            rowButtons_.push_back(row);
        }
        listed_ = ids;
        const int shown = std::min<int>(int(ids.size()), visibleRows);
        list_->setFixedHeight(int(rowPitch * shown));
        list_->setVerticalScrollBarPolicy(int(ids.size()) > visibleRows ? Qt::ScrollBarAsNeeded
                                                                        : Qt::ScrollBarAlwaysOff);
    }
    for (QAbstractButton* b : rowButtons_) {
        auto* row = static_cast<ChoiceRow*>(b);
        row->set(q(model_.appName(row->id())), q(note(row->id())), members_.contains(row->id()));
    }
}

}  // namespace ondrel
