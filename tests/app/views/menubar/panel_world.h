#pragma once
// A tray panel opened over a test world's model: the panel tests' common fixture.

#include <QCoreApplication>
#include <memory>
#include <string>
#include <utility>

#include "app/views/menubar/menu_bar_panel.h"
#include "app/views/menubar/panel_app_row.h"
#include "app/views/menubar/panel_apps.h"

namespace ondrel {

template <class World>
class PanelWorld : public World {
  protected:
    ~PanelWorld() override { panel.reset(); }

    // Opens the panel, on `tab` ("outputs" or "apps") when one is named, replacing one
    // already open.
    MenuBarPanel& open(const Theme& theme, const std::string& tab = {},
                       MenuBarPanel::Actions actions = {}) {
        panel.reset();
        if (!tab.empty()) this->defaults.set("menuBarTab", tab);
        panel =
            std::make_unique<MenuBarPanel>(*this->model, this->defaults, theme, std::move(actions));
        panel->show();
        sync();
        return *panel;
    }
    // The model's queued work, then the panel's reaction to it.
    void sync() {
        this->settle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    MenuBarAppRow* row(const std::string& id) {
        for (MenuBarAppRow* r : panel->apps()->rows()) {
            if (r->id() == id) return r;
        }
        return nullptr;
    }

    std::unique_ptr<MenuBarPanel> panel;
};

}  // namespace ondrel
