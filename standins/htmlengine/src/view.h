#pragma once
// The engine's state for one host window: its document, style sheets, handlers, focus,
// posted events and timers, and the processing of the window's messages. One view per
// window, made on first use and dropped when the window is destroyed; everything runs on
// the window's thread.
#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "css.h"
#include "htmlayout/qlhtml_api.h"
#include "node.h"

namespace htmlengine {

class image;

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
    // the subtree (behaviours attached and detached, visual status changes posted). The
    // siblings that follow are styled again too when a rule with "~" may depend on the
    // subtree's root; a change of its children alone (`siblings` false) cannot affect them.
    void restyle(node* subtree, bool siblings = true);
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
    // A click lands at `at` (client coordinates), else in the middle of the target.
    void click(node* target, UINT alt_state, const POINT* at = nullptr);
    bool double_click(node* target, UINT alt_state); // true when a handler took the mouse event
    void context_click(node* target);
    bool key_down(UINT vk, UINT alt_state);
    void key_char(wchar_t ch, UINT alt_state);
    void key_up(UINT vk, UINT alt_state);
    // Sets a control's value the way a user would, with the control's events.
    void user_set_value(node* n, const std::wstring& value);
    // A click on the tick box of a tree node with check boxes; false for any other element.
    bool tick(node* tree_node);

    // Tree nodes with check boxes: an "option" or "options" element inside an element whose
    // "multiple" attribute is "checks". Their tick box sits on the node's first line (an
    // options node's caption), 20 px from its left edge, 13 px square.
    static bool is_checks_tree_node(const node* n);
    RECT tick_box(node* tree_node);
    // The line that carries the tick box: the node, or an options node's caption.
    static node* tick_line(node* tree_node);
    // Geometry from the last layout (laid out first when needed), in client coordinates.
    const box& geometry(node* n);
    // The innermost element drawn at the point (menus and drop-down lists first).
    node* hit_test(POINT pt);
    // Scrolls every scrolling box around the element (and the window) until it shows.
    void scroll_into_view(node* n, bool to_top);

    // Images of the document by resolved URL; null when missing or never asked for.
    const image* image_of(const std::wstring& uri) const;
    std::wstring resolve(const std::wstring& uri) const;
    // What the last paint drew, for the benchmark: text runs and filled rectangles.
    struct paint_counts {
        long texts = 0;
        long rectangles = 0;
    };
    const paint_counts& last_paint() const { return last_paint_; }
    // Paints the client area into a DC (WM_PRINTCLIENT, tests, the benchmark).
    void paint_into(HDC hdc, const RECT& area);

    // One line per element: depth, tag, attributes, states, visibility, text.
    std::wstring dump();
    std::wstring dump_element(node* n);
    // The text as the last layout placed it in the element's box (cut words included).
    std::wstring drawn_text(node* n);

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
        unsigned origin; // 0 the engine's own sheet, 1 the document's
        unsigned specificity;
        size_t order;
    };

    // Loading.
    void drop_document();
    bool request(const std::wstring& uri, UINT data_type, node* principal, std::string& bytes);
    bool load_yourself(const std::wstring& uri, std::string& bytes);
    void collect_sheets(node* n);
    void load_sheet(sheet_slot& slot, const std::wstring& css, int depth);
    void rebuild_rules();

    friend class layout_pass;
    friend class painter;

    // Style.
    void compute_style(node* n);
    void style_pass(node* subtree, bool initial);
    // Images named by the subtree (img src, background-image) that were never asked for.
    void request_images(node* subtree);
    void store_image(const std::wstring& uri, const std::string& bytes, bool loaded);

    // Layout.
    void ensure_layout();

    // Scrolling: a scroll container (null: the window) to a position; scroll bars.
    bool scroll_to(node* container, int position);
    bool scroll_bar_press(POINT pt);
    void scroll_bar_drag(POINT pt);
    void set_scrollbar_value(node* bar, int position);
    void wheel(node* target, int delta);
    // Hover follows the mouse; null when it left the window.
    void set_hover(node* n);

    // Events.
    void deliver_posted();
    void wake_up();
    void invalidate_window();
    bool is_focusable(node* n);
    node* control_of(node* n, control kind);
    void press(node* target); // what a press of the main button does when no handler took it
    // `at`: where the click landed (client coordinates); null for keys and methods.
    void activate(node* target, UINT alt_state, const POINT* at = nullptr);
    // The node's tick changes: "check"="on" is set or removed, then SELECT_SELECTION_CHANGED.
    void toggle_tick(node* tree_node);
    void select_item(node* container, node* item, UINT alt_state, bool user);
    void edit_replace(node* e, unsigned start, unsigned end, const std::wstring& text);
    void move_focus(bool forward);
    void show_menu(node* menu, node* owner);
    void open_dropdown(node* dropdown, bool open);
    void place_caret(node* edit, POINT pt, bool extend);
    bool clipboard_key(node* edit, UINT vk, UINT alt_state);
    void hide_menu(node* menu);
    void dismiss_menus_outside(node* target); // a press elsewhere closes shown menus

    // Painting, double-buffered onto the window.
    void paint(HDC hdc, const RECT& area);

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
    bool paint_pending_ = false; // the whole window is invalidated and waits for WM_PAINT
    int layout_width_ = -1;
    int layout_height_ = -1;
    bool loading_ = false;
    bool has_hover_rules_ = false;
    bool has_sibling_rules_ = false; // a rule with "~": a change restyles the siblings after it

    std::map<std::wstring, std::shared_ptr<image>> images_; // null: asked for, missing
    int viewport_scroll_ = 0;                               // how far the window's content is scrolled
    int document_height_ = 0;                               // the laid-out document
    bool viewport_bar_ = false;                             // the window shows a vertical scroll bar
    ref<node> hover_;
    std::vector<ref<node>> dropdowns_; // drop-down lists shown open
    struct scroll_drag {
        bool active = false;
        bool viewport = false;
        ref<node> owner; // scroll container or scroll bar control
        int grab = 0;    // pointer offset inside the thumb
    } drag_;
    paint_counts last_paint_;
};

} // namespace htmlengine
