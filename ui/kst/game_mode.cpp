/*
 * Writes the game-mode flag to this edition's settings first, then to the other's. If the first
 * write throws, the other edition is left untouched; if the second fails, the first stays in
 * force.
 */
#include "kst/game_mode.h"

#include "config/folders.h"
#include "config/opposite.h"
#include "config/product.h"
#include "kst/exception_reporter.h"
#include "replay/log.h"

namespace kst {

void store_game_mode(bool on)
{
    config::product(config::product_cfg_path()).set_game_mode(on);
    store_opposite_game_mode(on);
}

void store_opposite_game_mode(bool on) noexcept
{
    try {
        config::product opposite = config::open_opposite_product();
        // "nul": product_sys.cfg names no other edition.
        if (opposite.path() == L"nul") return;
        opposite.set_game_mode(on);
    } catch (...) {
        replay::log_error_w(L"game mode of the other edition not stored: %s", exception_text().c_str());
    }
}

} // namespace kst
