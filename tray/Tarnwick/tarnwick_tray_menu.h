#pragma once
// The tray's right-click menu: a win_menu::menu whose entries report to the
// controller's tray_menu_handler, with the id it gave each entry of the tray.
#include <string>

#include "Tarnwick/tray_menu_handler.h"
#include "translator/translator.h"
#include "win_menu/menu.h"

namespace Tarnwick {

class tarnwick_tray_menu : public win_menu::menu {
public:
    // The id of each entry; -1 while it is not in the menu.
    struct entries {
        int cancel_scan = -1;
        int install = -1;
        int open = -1;
        int update = -1;
        int deactivate_protection = -1;
        int activate_protection = -1;
        int disable_game_mode = -1;
        int enable_game_mode = -1;
    };

    tarnwick_tray_menu(tray_menu_handler& handler, translator& texts) : handler_(handler), texts_(texts) {}

    // Appends the translated text of `key`; choosing it calls the handler with its id.
    int append_entry(const std::wstring& key)
    {
        tray_menu_handler& handler = handler_;
        return append(texts_.translate(key), false, [&handler](int id) { handler.on_menu_item_clicked(id); });
    }

    entries entry;

private:
    tray_menu_handler& handler_;
    translator& texts_;
};

} // namespace Tarnwick
