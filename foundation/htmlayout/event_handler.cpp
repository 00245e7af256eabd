/*
 * Turns the engine's C call-back into virtual calls on a handler object and supplies defaults that
 * decline. The object's address travels as the tag: attach_to_window registers it with
 * element_proc, and each call-back casts it back, picks an operation by event group and returns
 * that operation's answer to the engine. Behaviour events take a second step through handle_event,
 * which picks an on_* operation by event code. A derived class can step in at either level, and
 * overriding handle_event replaces the second step.
 */
#include "htmlayout/event_handler.h"

namespace htmlayout {

BOOL QLHCALL event_handler::element_proc(void* tag, QLH_ELEMENT he, UINT group, void* params)
{
    // The cast is right only if the tag was an event_handler* when it became void*. Code that
    // registers a derived object elsewhere must convert to event_handler* first, since with
    // multiple inheritance the two addresses can differ.
    auto* self = static_cast<event_handler*>(tag);
    if (!self) return FALSE;
    try {
        // Built inside the try so that an exception from the wrapper's constructor also ends as
        // FALSE. The wrapper dies with this call, so operations must not keep a reference to it.
        element e(he);
        // Compared as whole values, not tested as bits: initialization is 0 and would match no bit
        // test.
        switch (group) {
        case QLH_HANDLE_INITIALIZATION:
            // Any cmd other than QLH_ATTACHED counts as a detach.
            if (static_cast<QLH_INITIALIZATION_PARAMS*>(params)->cmd == QLH_ATTACHED)
                self->attached(e);
            else
                self->detached(e);
            return TRUE;
        case QLH_HANDLE_MOUSE:
            return self->handle_mouse(e, *static_cast<QLH_MOUSE_PARAMS*>(params));
        case QLH_HANDLE_KEY:
            return self->handle_key(e, *static_cast<QLH_KEY_PARAMS*>(params));
        case QLH_HANDLE_FOCUS:
            return self->handle_focus(e, *static_cast<QLH_FOCUS_PARAMS*>(params));
        case QLH_HANDLE_SCROLL:
            return self->handle_scroll(e, *static_cast<QLH_SCROLL_PARAMS*>(params));
        case QLH_HANDLE_TIMER:
            return self->handle_timer(e, *static_cast<QLH_TIMER_PARAMS*>(params));
        case QLH_HANDLE_SIZE:
            // No record is dereferenced because params is null for this group.
            self->handle_size(e);
            return FALSE;
        case QLH_HANDLE_DRAW:
            return self->handle_draw(e, *static_cast<QLH_DRAW_PARAMS*>(params));
        case QLH_HANDLE_DATA_ARRIVED:
            return self->handle_data_arrived(e, *static_cast<QLH_DATA_ARRIVED_PARAMS*>(params));
        case QLH_HANDLE_BEHAVIOR_EVENT:
            return self->handle_event(e, *static_cast<QLH_BEHAVIOR_EVENT_PARAMS*>(params));
        case QLH_HANDLE_METHOD_CALL:
            return self->handle_method_call(e, *static_cast<QLH_METHOD_PARAMS*>(params));
        default:
            return FALSE;
        }
    } catch (...) {
        // An exception must not unwind into the engine's C frames. Whatever the operation changed
        // before throwing stays changed.
        return FALSE;
    }
}

// The engine is given this object's raw address, so the object must stay alive until
// detach_from_window; the destructor does not detach. A subscription of 0x0101, for example, asks
// for mouse and behaviour events, and initialization comes regardless.
void event_handler::attach_to_window(HWND hwnd)
{
    QLH_RESULT r = QlhWindowAttachEventHandler(hwnd, element_proc, this, subscription_);
    if (r != QLH_OK) throw element_error("QlhWindowAttachEventHandler", r);
}

void event_handler::detach_from_window(HWND hwnd)
{
    // The same procedure and tag as in the attach call identify the registration. The result is
    // dropped, so a failure here throws nothing, unlike attaching.
    QlhWindowDetachEventHandler(hwnd, element_proc, this);
}

void event_handler::attached(const element&) {}
void event_handler::detached(const element&) {}
bool event_handler::handle_mouse(const element&, QLH_MOUSE_PARAMS&)
{
    return false;
}
bool event_handler::handle_key(const element&, QLH_KEY_PARAMS&)
{
    return false;
}
bool event_handler::handle_focus(const element&, QLH_FOCUS_PARAMS&)
{
    return false;
}
bool event_handler::handle_scroll(const element&, QLH_SCROLL_PARAMS&)
{
    return false;
}
bool event_handler::handle_timer(const element&, QLH_TIMER_PARAMS&)
{
    return false;
}
void event_handler::handle_size(const element&) {}
// False lets the engine draw the layer itself; an override that returns true replaces that
// drawing.
bool event_handler::handle_draw(const element&, QLH_DRAW_PARAMS&)
{
    return false;
}
bool event_handler::handle_data_arrived(const element&, QLH_DATA_ARRIVED_PARAMS&)
{
    return false;
}
// Declining leaves the method to another handler or to the element's built-in control.
bool event_handler::handle_method_call(const element&, QLH_METHOD_PARAMS&)
{
    return false;
}

bool event_handler::handle_event(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params)
{
    // Without this test a window-level handler would run its on_* operation twice for one event,
    // once in each phase.
    if (params.cmd & QLH_SINKING) return false;
    // Strips the flags so the cases match: a press already taken by an inner handler arrives as
    // 0x10001 and gives 0x0001, QLH_BUTTON_PRESS.
    UINT code = QLH_EVENT_CODE(params.cmd);
    switch (code) {
    case QLH_BUTTON_CLICK:
        return on_button_click(he, params);
    case QLH_BUTTON_PRESS:
        return on_button_press(he, params);
    case QLH_BUTTON_STATE_CHANGED:
        return on_button_state_changed(he, params);
    case QLH_EDIT_VALUE_CHANGING:
        return on_edit_value_changing(he, params);
    case QLH_EDIT_VALUE_CHANGED:
        return on_edit_value_changed(he, params);
    case QLH_SELECT_SELECTION_CHANGED:
        return on_select_selection_changed(he, params);
    case QLH_SELECT_STATE_CHANGED:
        return on_select_state_changed(he, params);
    case QLH_POPUP_REQUEST:
        return on_popup_request(he, params);
    case QLH_POPUP_READY:
        return on_popup_ready(he, params);
    case QLH_POPUP_DISMISSED:
        return on_popup_dismissed(he, params);
    case QLH_MENU_ITEM_ACTIVE:
        return on_menu_item_active(he, params);
    case QLH_MENU_ITEM_CLICK:
        return on_menu_item_click(he, params);
    case QLH_CONTEXT_MENU_REQUEST:
        return on_context_menu_request(he, params);
    case QLH_VISUAL_STATUS_CHANGED:
        return on_visual_status_changed(he, params);
    case QLH_HYPERLINK_CLICK:
        return on_hyperlink_click(he, params);
    case QLH_TABLE_HEADER_CLICK:
        return on_table_header_click(he, params);
    case QLH_TABLE_ROW_CLICK:
        return on_table_row_click(he, params);
    case QLH_TABLE_ROW_DBL_CLICK:
        return on_table_row_dbl_click(he, params);
    case QLH_ELEMENT_COLLAPSED:
        return on_element_collapsed(he, params);
    case QLH_ELEMENT_EXPANDED:
        return on_element_expanded(he, params);
    case QLH_ACTIVATE_CHILD:
        return on_activate_child(he, params);
    default:
        // Code 0x105 goes to the application operation, while an engine code without a case, such
        // as 0x0C, is declined. Application codes must stay within 0x7FFF, because bit 0x8000
        // reads as the sinking phase.
        return code >= QLH_FIRST_APPLICATION_EVENT ? on_application_event(he, params) : false;
    }
}

// As in the other on_* defaults, false leaves the event unmarked for the handlers further up. An
// override should look at params.target for the clicked control, since the element passed in may
// be an ancestor the handler is attached to.
bool event_handler::on_button_click(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_button_press(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_button_state_changed(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_edit_value_changing(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_edit_value_changed(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_select_selection_changed(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_select_state_changed(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_popup_request(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_popup_ready(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_popup_dismissed(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_menu_item_active(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_menu_item_click(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_context_menu_request(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_visual_status_changed(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_hyperlink_click(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_table_header_click(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_table_row_click(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_table_row_dbl_click(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_element_collapsed(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_element_expanded(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
bool event_handler::on_activate_child(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}
// One operation receives all application codes, so an override has to tell them apart itself,
// using QLH_EVENT_CODE because params.cmd may still carry QLH_HANDLED.
bool event_handler::on_application_event(const element&, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    return false;
}

} // namespace htmlayout
