#pragma once
// The engine's state for one host window: its document, style sheets, handlers, focus,
// posted events and timers, and the processing of the window's messages. One view per
// window, made on first use and dropped when the window is destroyed; everything runs on
// the window's thread.
#include <windows.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "css.h"
#include "htmlayout/qlhtml_api.h"
#include "node.h"

namespace htmlengine {

class view {
public:
    static view* find(HWND hwnd);
    static ref<view> get(HWND hwnd); // made when missing
    // Message id of the posted-events wake-up and the timer ids the engine owns.
    static UINT posted_message();

    explicit view(HWND hwnd);
    ~view();
    view(const view&) = delete;
    view& operator=(const view&) = delete;
    void add_ref() noexcept { ++refs_; }
    void release() noexcept;

    HWND hwnd() const { return hwnd_; }
    node* root() const { return root_.get(); }
    node* focus() const { return focus_.get(); }

    // Host side.
    void set_callback(QLH_NOTIFY_CALLBACK callback, void* param);
    QLH_RESULT load_html(const BYTE* html, UINT size, const wchar_t* base_url);
    QLH_RESULT data_ready(const std::wstring& uri, const BYTE* data, UINT size);
    void attach_window_handler(QLH_ELEMENT_PROC proc, void* tag, UINT subscription);
    bool detach_window_handler(QLH_ELEMENT_PROC proc, void* tag);
    UINT min_width();
    UINT min_height(UINT width);
    LRESULT process(UINT message, WPARAM wparam, LPARAM lparam, BOOL* handled);

    // After the API changed the tree, an attribute, a state or a style: the style pass over
    // the subtree (behaviours attached and detached, visual status changes posted).
    void restyle(node* subtree);
    // The element leaves the document; with dispose every handler below it is detached.
    void removing(node* n, bool dispose);
    void update(node* n);
    void invalidate_layout();

    // Events. Behaviour events propagate (sinking from the window and the root to the
    // target, then bubbling back); returns whether a handler took it.
    bool send_event(node* target, UINT code, node* source, UINT_PTR reason);
    void post_event(node* target, UINT code, node* source, UINT_PTR reason);
    void set_focus(node* n, bool by_mouse);
    QLH_RESULT call_method(node* n, const char* name, UINT argc, const wchar_t* const* argv,
                           QLH_TEXT_RECEIVER result, void* param);
    void set_timer(node* n, UINT milliseconds, UINT_PTR id);

    // Input as a user gives it (the window's messages and the test channel use these).
    void click(node* target, UINT alt_state);
    bool double_click(node* target, UINT alt_state); // true when a handler took the mouse event
    void context_click(node* target);
    bool key_down(UINT vk, UINT alt_state);
    void key_char(wchar_t ch, UINT alt_state);
    void key_up(UINT vk, UINT alt_state);
    // Sets a control's value the way a user would, with the control's events.
    void user_set_value(node* n, const std::wstring& value);

    // Geometry from the last layout (laid out first when needed), in client coordinates.
    const box& geometry(node* n);
    node* hit_test(POINT pt);

    // One line per element: depth, tag, attributes, states, visibility, text.
    std::wstring dump();

    // Shared by views and detached elements.
    static bool dispatch(view* v, node* target, UINT group, void* params, UINT* cmd, bool propagate);
    static void deliver_to(node* n, UINT group, void* params); // the element's own handlers only
    static void attach_handler(node* n, QLH_ELEMENT_PROC proc, void* tag, UINT subscription,
                               const std::string& behavior);
    static bool detach_handler(node* n, QLH_ELEMENT_PROC proc, void* tag);
    static void detach_all_handlers(node* n);
    static std::wstring control_value(node* n);
    static void set_control_value(node* n, const std::wstring& value);
    static void init_edit(node* n);

private:
    struct sheet_slot {
        ref<node> owner;  // the style or link element
        std::wstring url; // empty for a style element
        style_sheet sheet;
        bool loaded = false;
    };
    struct window_handler {
        QLH_ELEMENT_PROC proc;
        void* tag;
        UINT subscription;
    };
    struct posted_event {
        enum class kind { behavior, visual_status, size } what;
        ref<node> target;
        ref<node> source;
        UINT code;
        UINT_PTR reason;
    };
    struct element_timer {
        ref<node> element;
        UINT_PTR id;
    };
    struct rule_ref {
        const style_rule* rule;
        unsigned specificity;
        size_t order;
    };

    // Loading.
    void drop_document();
    bool request(const std::wstring& uri, UINT data_type, node* principal, std::string& bytes);
    bool load_yourself(const std::wstring& uri, std::string& bytes);
    std::wstring resolve(const std::wstring& uri) const;
    void collect_sheets(node* n);
    void load_sheet(sheet_slot& slot, const std::wstring& css, int depth);
    void rebuild_rules();

    // Style.
    void compute_style(node* n);
    void style_pass(node* subtree, bool initial);
    void fire_size_changes();

    // Layout.
    void ensure_layout();
    int layout_node(node* n, int x, int y, int avail_width, bool inline_level);
    int intrinsic_width(node* n);
    void clear_geometry(node* n, int x, int y);

    // Events.
    void deliver_posted();
    void wake_up();
    bool is_focusable(node* n);
    node* control_of(node* n, control kind);
    void press(node* target); // what a press of the main button does when no handler took it
    void activate(node* target, UINT alt_state);
    void select_item(node* container, node* item, UINT alt_state, bool user);
    void edit_replace(node* e, unsigned start, unsigned end, const std::wstring& text);
    void move_focus(bool forward);
    void show_menu(node* menu, node* owner);
    void hide_menu(node* menu);
    void dismiss_menus_outside(node* target); // a press elsewhere closes shown menus

    // Painting.
    void paint(HDC hdc, const RECT& area);
    void paint_node(HDC hdc, node* n, const RECT& area, bool popup);

    HWND hwnd_;
    int refs_ = 0;
    QLH_NOTIFY_CALLBACK callback_ = nullptr;
    void* callback_param_ = nullptr;
    ref<node> root_;
    std::wstring base_url_;
    std::vector<sheet_slot> sheets_;
    std::vector<rule_ref> rules_;                  // every rule of every sheet, by specificity then order
    std::map<std::wstring, std::string> answered_; // QlhDataReady during a load-data request
    const std::wstring* requesting_ = nullptr;
    std::vector<window_handler> window_handlers_;
    std::deque<posted_event> posted_;
    bool wake_pending_ = false;
    ref<node> focus_;
    ref<node> pressed_;
    std::vector<ref<node>> popups_; // shown menus, laid out and painted above the document
    std::map<UINT_PTR, element_timer> timers_;
    UINT_PTR next_timer_ = 0x7F000000;
    bool layout_valid_ = false;
    int layout_width_ = -1;
    bool loading_ = false;
};

} // namespace htmlengine
