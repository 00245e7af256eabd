#include "replay/gui/dialog.h"

#include "replay/log.h"

namespace replay {
namespace gui {

dialog::~dialog()
{
    unbind();
}

INT_PTR dialog::handle_message(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

INT_PTR CALLBACK dialog::dialog_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    try {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(handle, GWLP_USERDATA, lparam);
            if (auto* object = reinterpret_cast<dialog*>(lparam)) object->handle_ = handle;
        }
        auto* object = reinterpret_cast<dialog*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
        if (!object) return 0;
        INT_PTR result = object->handle_message(handle, message, wparam, lparam);
        if (message == WM_NCDESTROY) {
            object->unbind();
            object->handle_ = nullptr;
        }
        return result;
    } catch (...) {
        try {
            log_exception("replay::gui::dialog::dialog_procedure");
        } catch (...) {
        }
        return 0;
    }
}

} // namespace gui
} // namespace replay
