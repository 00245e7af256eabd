#pragma once
// A dialog object: created by the caller with dialog_procedure and the object as the
// creation parameter (CreateDialogParamW and its kin); the object is reached through
// the dialog's GWLP_USERDATA.
#include <windows.h>

#include "replay/gui/base.h"

namespace replay {
namespace gui {

class dialog : public base {
public:
    dialog() = default;
    // Unbinds the dialog from the object; destroying it is left to its owner.
    ~dialog() override;

    virtual INT_PTR handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Pass with the object (a dialog*) as the initialisation parameter. Exceptions from
    // handle_message are logged and the message answered with 0.
    static INT_PTR CALLBACK dialog_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

} // namespace gui
} // namespace replay
