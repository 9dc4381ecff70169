#include "app/views/palette/window_cards.h"

#include <QEvent>
#include <QTimer>

#include "app/model/app_model.h"
#include "app/palette/palette_catalog.h"
#include "app/views/main_window/main_window.h"
#include "app/views/main_window/sheet_host.h"
#include "app/views/palette/command_palette_sheet.h"

namespace ondrel {

namespace {

// The palette stands this far below the window's top.
constexpr int kPaletteTop = 56;

}  // namespace

WindowCards::WindowCards(MainWindow& window, AppModel& model, Services services)
    : QObject(&window), window_(window), model_(model), services_(std::move(services)) {
    window.setOpenSearch([this] { togglePalette(); });
    window.setOpenSettings([this] { openSettings(SettingsTab::general); });
    window.installEventFilter(this);
    // Every change of the window's theme (the appearance setting or the desktop's scheme).
    window.onThemeChange(this, [this] { followTheme(); });
}

bool WindowCards::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Resize && palette_)
        palette_->setRoom(paletteRoom());
    return QObject::eventFilter(watched, event);
}

void WindowCards::followTheme() {
    if (palette_ && window_.sheets()->holds(palette_)) palette_->setTheme(window_.theme());
    if (settings_ && window_.sheets()->holds(settings_)) openSettings(settings_->tab());
}

WindowCards::~WindowCards() = default;

double WindowCards::paletteRoom() const {
    return std::max(double(window_.height()) - kPaletteTop - 32, 200.0);
}

PaletteRoutes WindowCards::routes() {
    QPointer<WindowCards> self(this);
    PaletteRoutes routes;
    routes.openSettings = [self](SettingsTab tab) {
        if (self) self->openSettings(tab);
    };
    routes.openInvite = [self] {
        if (self) self->model_.setMainWindowRequest(MainWindowRequest::invite);
    };
    routes.openRoom = [self] {
        if (self && self->services_.openRoom) self->services_.openRoom();
    };
    routes.openGroupSheet = [self](const GroupSheetRequest& request) {
        if (self && self->services_.openGroupSheet) self->services_.openGroupSheet(request);
    };
    routes.rename = [self](RowID id) {
        if (!self) return;
        self->model_.setMainTab(MixerTab::outputs);
        self->window_.renaming().set(id);
    };
    return routes;
}

void WindowCards::togglePalette() {
    // A palette that was dismissed but not yet deleted counts as closed.
    if (palette_ && window_.sheets()->holds(palette_)) {
        window_.sheets()->dismiss(palette_);
        return;
    }
    AppModel* model = &model_;
    auto* sheet = new CommandPaletteSheet(
        window_.theme(),
        [model, routes = routes()] { return PaletteCatalog(*model, routes).items(); },
        paletteRoom(), {});
    palette_ = sheet;
    QPointer<CommandPaletteSheet> guard(sheet);
    QPointer<SheetHost> host(window_.sheets());
    // Closing the palette before its action runs: the action may present a sheet of its own.
    sheet->setOnClose([host, guard] {
        if (host && guard) host->dismiss(guard);
    });
    watching_ = PaletteCatalog::observe(model_, [this] {
        if (refreshQueued_ || !palette_) return;
        // Lists again once the change is complete (a model operation may set several values).
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshQueued_ = false;
            if (palette_) palette_->refresh();
        });
    });
    sheet->setProperty(SheetHost::topProperty, kPaletteTop);
    window_.sheets()->present(sheet, true, [this] { watching_.clear(); });
}

void WindowCards::openSettings(SettingsTab tab) {
    if (settings_ && window_.sheets()->holds(settings_)) window_.sheets()->dismiss(settings_);
    QPointer<SheetHost> host(window_.sheets());
    auto* card = new SettingsSheet(model_, window_.theme(), {}, tab, services_.settings);
    QPointer<SettingsSheet> guard(card);
    card->setOnClose([host, guard] {
        if (host && guard) host->dismiss(guard);
    });
    settings_ = card;
    window_.sheets()->present(card, true);
}

}  // namespace ondrel
