/*
 * Registers window classes on the shared window procedure and keeps each atom in a move-only
 * owner. A nonzero atom is the duty to unregister, so moving from an object or unregistering it
 * sets the atom to 0.
 */
#include "replay/gui/window_class.h"

#include "replay/gui/base.h"
#include "replay/gui/window.h"

namespace replay {
namespace gui {

window_class::~window_class()
{
    unregister_window_class(*this);
}

window_class& window_class::operator=(window_class&& other) noexcept
{
    // Self-assignment would otherwise unregister the class and then lose its atom.
    if (this != &other) {
        unregister_window_class(*this);
        name_ = std::move(other.name_);
        atom_ = other.atom_;
        other.atom_ = 0;
    }
    return *this;
}

window_class register_window_class(const std::wstring& name)
{
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.style = CS_VREDRAW | CS_HREDRAW;
    description.lpfnWndProc = window::window_procedure;
    // Creation and unregistration use this same module handle; the class is looked up by atom and
    // module together.
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = name.c_str();
    ATOM atom = RegisterClassExW(&description);
    if (!atom) throw_last_error("RegisterClassEx failed: ");
    return window_class(name, atom);
}

void unregister_window_class(window_class& window_class)
{
    // Covers default-constructed, moved-from and already unregistered objects, so a repeated call
    // does nothing.
    if (!window_class.atom_) return;
    UnregisterClassW(MAKEINTATOM(window_class.atom_), GetModuleHandleW(nullptr));
    window_class.atom_ = 0;
}

} // namespace gui
} // namespace replay
