#pragma once
// Game mode is kept in both editions' product files, so that either tray honours it.

namespace kst {

// This edition's product.cfg gets m_game_mode (committed; a failure throws). The other
// edition's file is written only when product_sys.cfg names that edition; its failures
// are logged, never thrown, so what follows a game-mode change always runs.
void store_game_mode(bool on);

// The other edition's half of store_game_mode.
void store_opposite_game_mode(bool on) noexcept;

} // namespace kst
