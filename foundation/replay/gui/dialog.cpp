/*
 * Binds a dialog to its object at WM_INITDIALOG and passes its messages to the object's virtual
 * handler until the dialog or the object goes away.
 */
#include "replay/gui/dialog.h"

namespace replay {
namespace gui {

dialog::~dialog()
{
    unbind();
}

INT_PTR dialog::handle_message(HWND, UINT, WPARAM, LPARAM)
{
    // For a dialog procedure 0 means "not handled", so the dialog manager applies its default.
    return 0;
}

INT_PTR CALLBACK dialog::dialog_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that arrive earlier find no object and are answered with 0.
    if (message == WM_INITDIALOG) bind(handle, reinterpret_cast<dialog*>(lparam));
    return forward_message<dialog, INT_PTR>(
        "replay::gui::dialog::dialog_procedure", [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; },
        handle, message, wparam, lparam);
}

} // namespace gui
} // namespace replay
