#pragma once
// Base of everything that handles element events in our HTML engine kit: the element
// procedure the engine calls, and one virtual operation per event group and per behaviour
// event kind, each with a default that leaves the event unhandled.
//
// handle_event's default calls the on_* operation of the event's code in the bubbling
// phase only (the cmd field still tells whether an inner handler took it); override
// handle_event to act in the sinking phase.
#include "htmlayout/element.h"
#include "htmlayout/qlhtml_api.h"

namespace htmlayout {

class event_handler {
public:
    explicit event_handler(unsigned subscription = QLH_HANDLE_ALL) : subscription_(subscription) {}
    virtual ~event_handler() = default;
    event_handler(const event_handler&) = delete;
    event_handler& operator=(const event_handler&) = delete;

    unsigned subscription() const { return subscription_; }

    // The procedure the engine calls with this handler as its tag. Exceptions of the
    // handler's operations are swallowed here: the event counts as not handled.
    static BOOL QLHCALL element_proc(void* tag, QLH_ELEMENT he, UINT group, void* params);

    // A window-level handler sees every event of the window's document.
    void attach_to_window(HWND hwnd);
    void detach_from_window(HWND hwnd);

    // Initialization.
    virtual void attached(const element& he);
    virtual void detached(const element& he);

    // Event groups.
    virtual bool handle_mouse(const element& he, QLH_MOUSE_PARAMS& params);
    virtual bool handle_key(const element& he, QLH_KEY_PARAMS& params);
    virtual bool handle_focus(const element& he, QLH_FOCUS_PARAMS& params);
    virtual bool handle_scroll(const element& he, QLH_SCROLL_PARAMS& params);
    virtual bool handle_timer(const element& he, QLH_TIMER_PARAMS& params);
    virtual void handle_size(const element& he);
    virtual bool handle_draw(const element& he, QLH_DRAW_PARAMS& params);
    virtual bool handle_data_arrived(const element& he, QLH_DATA_ARRIVED_PARAMS& params);
    virtual bool handle_event(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool handle_method_call(const element& he, QLH_METHOD_PARAMS& params);

    // Behaviour events by kind (called by handle_event's default, bubbling phase).
    virtual bool on_button_click(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_button_press(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_button_state_changed(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_edit_value_changing(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_edit_value_changed(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_select_selection_changed(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_select_state_changed(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_popup_request(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_popup_ready(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_popup_dismissed(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_menu_item_active(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_menu_item_click(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_context_menu_request(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_visual_status_changed(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_hyperlink_click(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_table_header_click(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_table_row_click(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_table_row_dbl_click(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_element_collapsed(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_element_expanded(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    virtual bool on_activate_child(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);
    // Codes from QLH_FIRST_APPLICATION_EVENT on.
    virtual bool on_application_event(const element& he, QLH_BEHAVIOR_EVENT_PARAMS& params);

private:
    unsigned subscription_;
};

} // namespace htmlayout
