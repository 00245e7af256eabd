/*
 * Connects a window, the layout engine and a chain of loaders. The first load_index_page call puts
 * the view's call-backs on the window and then loads the page; the engine asks for further
 * resources through html_notify_handler, which leads to on_html_load_data and the loader. Element
 * events come in through handle_event, handle_mouse and handle_focus and go out to the on_html_*
 * operations. Exceptions are logged and stopped in these call-backs and in handle_message, so they
 * do not unwind through engine or Windows frames, whereas load_index_page reports failure to its
 * caller by throwing.
 */
#include "qlhtml/html_base.h"

#include <vector>

#include "htmlayout/behavior.h"
#include "qlhtml/behavior_auto_focus.h"
#include "replay/exception.h"
#include "replay/log.h"

namespace qlhtml {

// A null loader is accepted: load_index_page then throws, and resource requests are left to the
// engine. The engine call-backs wait for load_index_page, as they need the window.
html_base::html_base(loader* chain) : event_handler(QLH_HANDLE_ALL), loader_(chain)
{
    // Every deliverable that shows HTML has the "focus" behaviour, registered once.
    behavior_auto_focus::instance();
}

// callbacks_installed_ is still false if no page was ever asked for, and IsWindow covers a window
// destroyed before the view.
html_base::~html_base()
{
    // The engine would otherwise call a dead object for a window its owner keeps.
    if (callbacks_installed_ && handle() && IsWindow(handle())) {
        // The cast matters: with two base classes the event_handler part can lie at another
        // address than the view, and element_proc belongs to event_handler.
        QlhWindowDetachEventHandler(handle(), event_handler::element_proc, static_cast<event_handler*>(this));
        QlhSetCallback(handle(), nullptr, nullptr);
    }
}

void html_base::load_index_page(const std::wstring& page)
{
    // The call-backs go in before the page is loaded, since loading can already raise resource
    // requests and behaviour attachments. Later calls skip this, so the handler is not attached
    // twice.
    if (!callbacks_installed_) {
        QlhSetCallback(handle(), html_notify_handler, this);
        attach_to_window(handle());
        callbacks_installed_ = true;
    }

    std::vector<unsigned char> bytes;
    try {
        // The loader's return value is not looked at here: the bytes decide. No loader, a URL left
        // to the engine and an empty page file all leave bytes empty and end in the exception
        // below.
        if (loader_) loader_->load(page, bytes);
    } catch (...) {
        // The caller is promised the page's name; the loader's reason goes to the log.
        replay::log_exception("html_base::load_index_page");
        // A loader may have filled part of the buffer before it threw; emptying it makes sure the
        // load is skipped.
        bytes.clear();
    }
    if (!bytes.empty() &&
        QlhLoadHtml(handle(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr) == QLH_OK)
        return;
    throw replay::exception("failed to load index page: %S", page.c_str());
}

htmlayout::element html_base::root_element() const
{
    return htmlayout::element::root_element(handle());
}

htmlayout::element html_base::find_element_by_id(const std::wstring& id) const
{
    htmlayout::element root = root_element();
    if (!root) return htmlayout::element();
    return root.find_element_by_id(id);
}

LRESULT html_base::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The engine's result counts only when it sets handled; otherwise on_message gets its turn. If
    // either throws, the message still gets the system's default treatment.
    try {
        BOOL handled = FALSE;
        LRESULT result = QlhProcessMessage(window, message, wparam, lparam, &handled);
        if (handled) return result;
        return on_message(window, message, wparam, lparam);
    } catch (...) {
        replay::log_exception("html_base::m_message_handler");
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

UINT QLHCALL html_base::html_notify_handler(QLH_NOTIFICATION* notification, void* param)
{
    // The pointer was given to QlhSetCallback as html_base*, so it must be cast back to exactly
    // that type.
    auto* view = static_cast<html_base*>(param);
    if (!notification || !view) return 0;
    try {
        switch (notification->code) {
        case QLN_LOAD_DATA:
            // This is the one notification whose answer reaches the engine; the others return 0,
            // also after an exception.
            return view->on_html_load_data(reinterpret_cast<QLH_LOAD_DATA_NOTIFICATION*>(notification));
        case QLN_DOCUMENT_COMPLETE:
            view->on_html_document_complete();
            break;
        case QLN_ATTACH_BEHAVIOR:
            // Behaviours named in a style, such as "focus", are requested here, so they must be
            // registered by then; the constructor sees to that one.
            htmlayout::behavior::attach(reinterpret_cast<QLH_ATTACH_BEHAVIOR_NOTIFICATION*>(notification));
            break;
        default:
            break;
        }
    } catch (...) {
        replay::log_exception("html_base::html_notify_handler");
    }
    return 0;
}

UINT html_base::on_html_load_data(QLH_LOAD_DATA_NOTIFICATION* notification)
{
    try {
        if (!notification->uri) throw replay::exception("html_on_load_data: invalid resource specified");
        const std::wstring uri = notification->uri;
        std::vector<unsigned char> bytes;
        // With result 0, empty bytes mean that the engine fetches the resource itself, as
        // directory_loader answers for a "res:" URL. A file of zero length looks the same.
        int result = loader_ ? loader_->load(uri, bytes) : 0;
        if (result != 0) return static_cast<UINT>(result);
        // The data is handed over under the very URI that was asked for, so that the engine can
        // match it to its request.
        if (!bytes.empty() && QlhDataReady(notification->hdr.hwnd, uri.c_str(), bytes.data(),
                                           static_cast<UINT>(bytes.size())) != QLH_OK)
            throw replay::exception("failed to load html resource: %S", uri.c_str());
        return 0;
    } catch (...) {
        replay::log_exception("on_html_load_data");
        return QLH_LOAD_DISCARD;
    }
}

bool html_base::handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params)
{
    try {
        // Exact codes: an event an inner handler already took (QLH_HANDLED) is not offered.
        switch (params.cmd) {
        case QLH_BUTTON_CLICK:
            // The operation gets the event's target rather than he, the element whose handler is
            // running.
            on_html_button_click(htmlayout::element(params.target));
            break;
        case QLH_SELECT_SELECTION_CHANGED:
            on_html_selection_changed(he, params);
            break;
        case QLH_SELECT_STATE_CHANGED:
            on_html_select_state_changed(he, params);
            break;
        case QLH_EDIT_VALUE_CHANGED:
            on_html_value_changed(he, params);
            break;
        case QLH_TABLE_ROW_CLICK:
            on_html_row_click(he, params);
            break;
        case QLH_TABLE_ROW_DBL_CLICK:
            on_html_row_dbl_click(he, params);
            break;
        // Links are caught while the event still sinks towards its target, before handlers further
        // in see it; returning true ends its journey.
        case QLH_HYPERLINK_CLICK | QLH_SINKING:
            on_html_hyperlink_click(he, params);
            return true;
        case QLH_MENU_ITEM_CLICK:
            on_html_menu_item_click(he, params);
            break;
        case QLH_ELEMENT_COLLAPSED:
            on_html_element_collapsed(he, params);
            break;
        case QLH_ELEMENT_EXPANDED:
            on_html_element_expanded(he, params);
            break;
        case QLH_BUTTON_STATE_CHANGED:
            on_html_button_state_changed(he, params);
            break;
        default:
            break;
        }
    } catch (...) {
        replay::log_exception("html_view::handle_event");
    }
    // Reached by everything except a hyperlink click that was handled without an exception: the
    // event goes on to other handlers.
    return false;
}

bool html_base::handle_mouse(const htmlayout::element& he, QLH_MOUSE_PARAMS& params)
{
    try {
        // The exact comparison leaves out the sinking pass, so one release of the main button is
        // reported once.
        if (params.cmd == QLH_MOUSE_UP && (params.button_state & QLH_MAIN_BUTTON))
            on_html_mouse_click(htmlayout::element(params.target));
        return event_handler::handle_mouse(he, params);
    } catch (...) {
        replay::log_exception("html_view::handle_mouse");
        return false;
    }
}

bool html_base::handle_focus(const htmlayout::element& he, QLH_FOCUS_PARAMS& params)
{
    try {
        // Focus changes are taken on the sinking pass alone, so one change is not reported twice.
        // The base class gets the event afterwards.
        if (params.cmd == (QLH_FOCUS_GOT | QLH_SINKING))
            on_html_focus_got(htmlayout::element(params.target));
        else if (params.cmd == (QLH_FOCUS_LOST | QLH_SINKING))
            on_html_focus_lost(htmlayout::element(params.target));
        return event_handler::handle_focus(he, params);
    } catch (...) {
        replay::log_exception("html_view::handle_event");
        return false;
    }
}

void html_base::on_html_button_click(htmlayout::element) {}
void html_base::on_html_selection_changed(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_select_state_changed(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_value_changed(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_row_click(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_row_dbl_click(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_hyperlink_click(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_focus_got(htmlayout::element) {}
void html_base::on_html_focus_lost(htmlayout::element) {}
void html_base::on_html_mouse_click(htmlayout::element) {}
void html_base::on_html_menu_item_click(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_element_collapsed(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_element_expanded(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_button_state_changed(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) {}
void html_base::on_html_document_complete() {}

LRESULT html_base::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace qlhtml
