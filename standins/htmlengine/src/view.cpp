/*
 * Ties a window to its document: a registry maps each window handle to a counted view, which loads
 * HTML, gathers its sheets and images, builds the sorted rule list and turns window messages into
 * events for the page. Resources go through request, which asks the host's callback first and may
 * load them itself; data_ready takes bytes the host hands over during that callback or later.
 * Changes only mark layout and window as out of date, and the work follows from a posted message
 * or a paint. Callbacks and handlers can re-enter the view or drop its document, hence the local
 * references and repeated checks.
 */
#include "view.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "html_parser.h"
#include "images.h"
#include "layout.h"
#include "test_channel.h"
#include "text.h"
#include "trace.h"

namespace htmlengine {

namespace {

// Guards the map below. The map's own reference keeps a view alive until its window's last message
// removes the entry.
std::mutex registry_lock;
std::map<HWND, ref<view>>& registry()
{
    static std::map<HWND, ref<view>> views;
    return views;
}

// Finds the module by the address of this very function, so it works whether the engine sits in a
// DLL or in the program itself. The reference count stays unchanged, so nothing has to be
// released.
HMODULE engine_module()
{
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&engine_module), &m);
    return m;
}

// Tries the HTML type before raw data and copies the first match. The system's resource memory
// belongs to the module and is not freed.
bool read_resource(HMODULE module, const std::wstring& name, std::string& bytes)
{
    if (!module) return false;
    const LPCWSTR types[] = {MAKEINTRESOURCEW(23) /* RT_HTML */, MAKEINTRESOURCEW(10) /* RT_RCDATA */};
    for (LPCWSTR type : types) {
        HRSRC found = FindResourceW(module, name.c_str(), type);
        if (!found) continue;
        HGLOBAL loaded = LoadResource(module, found);
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data) continue;
        bytes.assign(static_cast<const char*>(data), SizeofResource(module, found));
        return true;
    }
    return false;
}

// Only letters may stand before the colon, and at least two of them: "res:a.htm" has a scheme,
// "C:\a.htm" and "a1:b" do not.
bool has_scheme(const std::wstring& uri)
{
    size_t colon = uri.find(L':');
    if (colon == std::wstring::npos || colon < 2) return false; // "C:" is a drive
    for (size_t i = 0; i < colon; ++i)
        if (!iswalpha(uri[i])) return false;
    return true;
}

} // namespace

// The pointer carries no reference. A caller that may run handlers, or that shares the view with
// other threads, needs one of its own.
view* view::find(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(registry_lock);
    auto it = registry().find(hwnd);
    return it == registry().end() ? nullptr : it->second.get();
}

// Lookup and creation happen under one lock, so two callers asking for the same window get the
// same view.
ref<view> view::get(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(registry_lock);
    auto& views = registry();
    auto it = views.find(hwnd);
    if (it != views.end()) return it->second;
    ref<view> v(new view(hwnd));
    views[hwnd] = v;
    return v;
}

// The system returns the same number for the same string, and it can't collide with the window's
// private messages.
UINT view::posted_message()
{
    static const UINT id = RegisterWindowMessageW(L"QLHTML_POSTED_EVENTS");
    return id;
}

view::view(HWND hwnd) : hwnd_(hwnd) {}

view::~view()
{
    drop_document();
}

// The object may be gone after this call. Methods that run foreign code hold a reference of their
// own so that it can't happen halfway through them.
void view::release() noexcept
{
    if (--refs_ == 0) delete this;
}

void view::set_callback(QLH_NOTIFY_CALLBACK callback, void* param)
{
    callback_ = callback;
    callback_param_ = param;
}

// Can be called repeatedly: with no document there is simply nothing to clear. Window handlers and
// the callback stay, as they belong to the window and not to the document.
void view::drop_document()
{
    for (auto& t : timers_) KillTimer(hwnd_, t.first);
    timers_.clear();
    posted_.clear();
    focus_ = ref<node>();
    pressed_ = ref<node>();
    popups_.clear();
    sheets_.clear();
    rules_.clear();
    images_.clear();
    hover_ = ref<node>();
    drag_ = scroll_drag();
    dropdowns_.clear();
    viewport_scroll_ = 0;
    if (root_) {
        // root_ is emptied before the handlers are detached, so code reached from there already
        // finds no document. The local reference holds the tree meanwhile. References held
        // elsewhere can outlive this call, so the document's link back to the view is cut.
        ref<node> old = root_;
        root_ = ref<node>();
        detach_all_handlers(old.get());
        old->owner = nullptr;
    }
    layout_valid_ = false;
}

// Replaces the current document; empty input is refused before the old one is touched. The order
// counts: sheets are gathered first, then their rules are sorted, then styles computed, because
// background images are known only from computed styles.
QLH_RESULT view::load_html(const BYTE* html, UINT size, const wchar_t* base_url)
{
    if (!html || size == 0) return QLH_INVALID_PARAMETER;
    ref<view> keep(this);
    drop_document();
    base_url_ = base_url ? base_url : L"";
    root_ = parse_document(utf8_to_wide(reinterpret_cast<const char*>(html), size));
    root_->owner = this;
    loading_ = true;
    collect_sheets(root_.get());
    rebuild_rules();
    style_pass(root_.get(), true);
    // Background images named by the style sheets, in document order.
    request_images(root_.get());
    loading_ = false;
    invalidate_layout();
    // Without a callback the load finishes silently, with the same return value.
    if (callback_ && root_) {
        QLH_DOCUMENT_COMPLETE_NOTIFICATION complete{};
        complete.hdr.code = QLN_DOCUMENT_COMPLETE;
        complete.hdr.hwnd = hwnd_;
        callback_(&complete.hdr, callback_param_);
        if (trace::enabled()) trace::line(L"notify DOCUMENT_COMPLETE hwnd=" + trace::hex(hwnd_));
    }
    return QLH_OK;
}

// Walks the tree in document order, so sheets_ keeps the order that decides between equally
// specific rules. Scripts are requested, but their bytes are not used.
void view::collect_sheets(node* n)
{
    if (!n->is_element()) return;
    if (n->tag == "style") {
        sheet_slot slot;
        slot.owner = n;
        load_sheet(slot, n->inner_text(), 0);
        sheets_.push_back(std::move(slot));
        return;
    }
    if (n->tag == "link" && ascii_lower(n->attribute_or("rel")).find(L"stylesheet") != std::wstring::npos &&
        n->has_attribute("href")) {
        // The slot is stored even if the request fails. It keeps the sheet's place in the order,
        // and data_ready can fill it later by its address.
        sheet_slot slot;
        slot.owner = n;
        slot.url = resolve(n->attribute_or("href"));
        std::string bytes;
        if (request(n->attribute_or("href"), QLH_RESOURCE_STYLE, n, bytes))
            load_sheet(slot, utf8_to_wide(bytes), 0);
        sheets_.push_back(std::move(slot));
        return;
    }
    if (n->tag == "script" && n->has_attribute("src")) {
        std::string bytes;
        request(n->attribute_or("src"), QLH_RESOURCE_SCRIPT, n, bytes);
    }
    if (n->tag == "img" && n->has_attribute("src")) {
        std::wstring url = n->attribute_or("src");
        // Each resolved address is requested once. A failed image leaves an empty entry, so a
        // second element with the same address doesn't ask again.
        if (!images_.count(resolve(url))) {
            std::string bytes;
            bool loaded = request(url, QLH_RESOURCE_IMAGE, n, bytes);
            store_image(resolve(url), bytes, loaded);
        }
    }
    // Requests call the host, which might change the tree; the copied list keeps the children
    // alive and the loop valid.
    std::vector<ref<node>> children(n->children.begin(), n->children.end());
    for (auto& c : children) collect_sheets(c.get());
}

// Appends to the slot, so a reload has to empty it first. The depth limit ends import cycles: a
// sheet that imports itself is read at depths 0 to 8, nine times in all.
void view::load_sheet(sheet_slot& slot, const std::wstring& css, int depth)
{
    style_sheet parsed = parse_style_sheet(css);
    // Imported rules come before the rules of the sheet that imports them.
    for (const auto& url : parsed.imports) {
        std::string bytes;
        if (depth < 8 && request(url, QLH_RESOURCE_STYLE, slot.owner.get(), bytes))
            load_sheet(slot, utf8_to_wide(bytes), depth + 1);
    }
    slot.sheet.rules.insert(slot.sheet.rules.end(), parsed.rules.begin(), parsed.rules.end());
    slot.loaded = true;
}

// The entries point into the rules of the sheets, so this has to run again after any change to
// sheets_ and before the next styling.
void view::rebuild_rules()
{
    rules_.clear();
    size_t order = 0;
    for (const auto& rule : user_agent_sheet().rules)
        rules_.push_back(rule_ref{&rule, 0, rule.sel.specificity, order++});
    for (const auto& slot : sheets_)
        for (const auto& rule : slot.sheet.rules)
            rules_.push_back(rule_ref{&rule, 1, rule.sel.specificity, order++});
    // Sorted from weakest to strongest. Origin comes first, so a page's rule for "option" follows
    // the engine's "options > option" although it is less specific. The running number settles
    // ties within one origin.
    std::stable_sort(rules_.begin(), rules_.end(), [](const rule_ref& a, const rule_ref& b) {
        if (a.origin != b.origin) return a.origin < b.origin;
        return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
    });
    // Notes whether any rule depends on hover or on the "~" combinator. A negated hover counts as
    // well, since it changes at the same moments.
    has_hover_rules_ = false;
    has_sibling_rules_ = false;
    for (const auto& r : rules_) {
        for (const auto& part : r.rule->sel.parts)
            if ((part.states | part.not_states) & QLH_STATE_HOVER) has_hover_rules_ = true;
        for (char combinator : r.rule->sel.combinators)
            if (combinator == '~') has_sibling_rules_ = true;
    }
}

std::wstring view::resolve(const std::wstring& uri) const
{
    if (base_url_.empty() || uri.empty() || has_scheme(uri) || uri[0] == L'/' || uri[0] == L'\\' ||
        (uri.size() > 1 && uri[1] == L':'))
        return uri;
    size_t slash = base_url_.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return uri;
    return base_url_.substr(0, slash + 1) + uri;
}

// Asks the host for a resource. A result other than QLH_LOAD_OK discards it, even if bytes were
// given. Otherwise bytes passed to data_ready during the callback come first, then those in the
// notification, and last the engine's own loading.
bool view::request(const std::wstring& uri, UINT data_type, node* principal, std::string& bytes)
{
    std::wstring full = resolve(uri);
    if (!callback_) return load_yourself(full, bytes);
    QLH_LOAD_DATA_NOTIFICATION request{};
    request.hdr.code = QLN_LOAD_DATA;
    request.hdr.hwnd = hwnd_;
    request.uri = full.c_str();
    request.data_type = data_type;
    request.principal = to_handle(principal);
    // An older answer for the same address must not be taken for this one.
    answered_.erase(full);
    // A callback may trigger another request; the outer address is put back afterwards, so
    // data_ready still recognizes answers to the outer one.
    const std::wstring* outer = requesting_;
    requesting_ = &full;
    UINT result = callback_(&request.hdr, callback_param_);
    requesting_ = outer;
    auto answer = answered_.find(full);
    bool have_answer = answer != answered_.end();
    if (have_answer) {
        bytes = std::move(answer->second);
        answered_.erase(answer);
    }
    std::wstring how;
    bool loaded = false;
    if (result != QLH_LOAD_OK) {
        how = L"discard";
    } else if (have_answer) {
        how = L"bytes " + std::to_wstring(bytes.size());
        loaded = true;
    } else if (request.out_data && request.out_size) {
        bytes.assign(reinterpret_cast<const char*>(request.out_data), request.out_size);
        how = L"bytes " + std::to_wstring(bytes.size());
        loaded = true;
    } else {
        loaded = load_yourself(full, bytes);
        how = loaded ? L"engine loaded " + std::to_wstring(bytes.size()) : L"engine found nothing";
    }
    if (trace::enabled())
        trace::line(L"notify LOAD_DATA hwnd=" + trace::hex(hwnd_) + L" uri=" + trace::quote(full.c_str()) +
                    L" type=" + std::to_wstring(data_type) + L" -> " + how);
    return loaded;
}

// Handles "res:" addresses and file paths only. The program's resources are searched before the
// engine's own, so a program can replace an engine resource by using its name.
bool view::load_yourself(const std::wstring& uri, std::string& bytes)
{
    if (starts_with_nocase(uri, L"res:")) {
        std::wstring name = uri.substr(4);
        while (!name.empty() && (name[0] == L'/' || name[0] == L'\\')) name.erase(0, 1);
        if (name.empty()) return false;
        return read_resource(GetModuleHandleW(nullptr), name, bytes) ||
               read_resource(engine_module(), name, bytes);
    }
    std::wstring path = starts_with_nocase(uri, L"file://") ? uri.substr(7) : uri;
    if (has_scheme(path)) return false;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

QLH_RESULT view::data_ready(const std::wstring& uri, const BYTE* data, UINT size)
{
    std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    // The address must equal the resolved one from the notification. The bytes are only parked
    // here, and request picks them up when the callback returns.
    if (requesting_ && *requesting_ == uri) {
        answered_[uri] = std::move(bytes);
        return QLH_OK;
    }
    if (!root_) return QLH_NO_DOCUMENT;
    // A late answer: a style sheet is applied, an image shown.
    if (images_.count(uri)) {
        store_image(uri, bytes, true);
        invalidate_layout();
        return QLH_OK;
    }
    bool restyle_needed = false;
    // Several elements can link the same address, so the search goes on after a match. The slot is
    // emptied first because load_sheet appends.
    for (auto& slot : sheets_)
        if (!slot.url.empty() && slot.url == uri) {
            slot.sheet = style_sheet();
            load_sheet(slot, utf8_to_wide(bytes), 0);
            restyle_needed = true;
        }
    if (restyle_needed) {
        // The replaced rules are gone and rules_ still points at them, so the list is rebuilt
        // before anything is styled. An address that matches nothing is accepted without effect.
        rebuild_rules();
        style_pass(root_.get(), false);
        invalidate_layout();
    }
    return QLH_OK;
}

// A null entry records an image that was requested but is missing or could not be decoded.
void view::store_image(const std::wstring& uri, const std::string& bytes, bool loaded)
{
    std::shared_ptr<image> decoded = loaded ? image::decode(bytes) : nullptr;
    images_[uri] = decoded;
    if (!decoded && trace::enabled())
        trace::line(
            L"image missing uri=" + trace::quote(uri.c_str()) +
            (loaded ? L" (not an image: " + std::to_wstring(bytes.size()) + L" bytes)" : L" (not loaded)"));
}

// Null stands both for an address never stored and for an image that failed.
const image* view::image_of(const std::wstring& uri) const
{
    auto it = images_.find(uri);
    return it == images_.end() ? nullptr : it->second.get();
}

// Procedure and tag together identify a handler. Attaching the same pair again only changes its
// subscription, so it is not called twice.
void view::attach_window_handler(QLH_ELEMENT_PROC proc, void* tag, UINT subscription)
{
    for (auto& h : window_handlers_)
        if (h.proc == proc && h.tag == tag) {
            h.subscription = subscription;
            return;
        }
    window_handlers_.push_back(window_handler{proc, tag, subscription});
}

bool view::detach_window_handler(QLH_ELEMENT_PROC proc, void* tag)
{
    for (auto it = window_handlers_.begin(); it != window_handlers_.end(); ++it)
        if (it->proc == proc && it->tag == tag) {
            // Erasing invalidates the iterator, so the loop must end here; the pair is stored at
            // most once anyway.
            window_handlers_.erase(it);
            return true;
        }
    return false;
}

void view::update(node*)
{
    invalidate_window();
}

void view::invalidate_layout()
{
    layout_valid_ = false;
    invalidate_window();
    // Laid out again from the message loop even when the window is not painted.
    wake_up();
}

void view::invalidate_window()
{
    // The whole window is repainted: once it waits for its paint, a page that changes a
    // thousand elements need not ask the system again for each.
    if (paint_pending_ || !IsWindow(hwnd_)) return;
    // The flag is set only if the system accepted the request; otherwise the next change tries
    // again.
    if (InvalidateRect(hwnd_, nullptr, FALSE)) paint_pending_ = true;
}

// Handles one window message. *handled becomes TRUE only where the engine claims the message;
// sizing, key release and destruction do their work and still leave it FALSE. The reference keeps
// the view alive even if a handler destroys the window.
LRESULT view::process(UINT message, WPARAM wparam, LPARAM lparam, BOOL* handled)
{
    ref<view> keep(this);
    *handled = FALSE;
    if (message == posted_message()) {
        // Cleared before delivery, so handlers run from there find no wake-up pending. They may
        // also have caused a layout already, hence the check that follows.
        wake_pending_ = false;
        deliver_posted();
        if (!layout_valid_) ensure_layout();
        *handled = TRUE;
        return 0;
    }
    // The macros keep the sign: with the mouse captured, positions left of or above the window are
    // negative. Messages without a position ignore these values.
    POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    UINT alt = ((wparam & MK_CONTROL) ? QLH_CONTROL_KEY : 0) | ((wparam & MK_SHIFT) ? QLH_SHIFT_KEY : 0);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Cleared before painting, so a change made while painting can request another paint.
        paint_pending_ = false;
        HDC hdc = BeginPaint(hwnd_, &ps);
        paint(hdc, ps.rcPaint);
        EndPaint(hwnd_, &ps);
        *handled = TRUE;
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client{};
        GetClientRect(hwnd_, &client);
        paint_into(reinterpret_cast<HDC>(wparam), client);
        *handled = TRUE;
        return 0;
    }
    case WM_ERASEBKGND:
        *handled = TRUE;
        // Claims the background as erased, which spares the flicker of a blank fill before each
        // paint.
        return 1;
    case WM_SIZE:
        invalidate_layout();
        return 0;
    case WM_GETDLGCODE:
        *handled = TRUE;
        // Inside a dialog, Tab, the arrows and Enter would otherwise go to dialog navigation and
        // not to the page.
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
    case WM_SETCURSOR: {
        // Outside the client area the default handling has to choose the cursor, such as the
        // resize arrows on the border.
        if (LOWORD(lparam) != HTCLIENT || !root_) return 0;
        POINT at{};
        GetCursorPos(&at);
        ScreenToClient(hwnd_, &at);
        LPCWSTR cursor = MAKEINTRESOURCEW(32512); // arrow
        // Climbs from the element under the mouse, so text nested in a link still shows the hand;
        // the nearest edit field or link decides.
        for (node* n = hit_test(at); n; n = n->parent) {
            look k = look_of(n);
            if (k == look::edit || k == look::textarea) {
                cursor = MAKEINTRESOURCEW(32513); // I-beam
                break;
            }
            if (n->kind_of_control() == control::hyperlink) {
                cursor = MAKEINTRESOURCEW(32649); // hand
                break;
            }
        }
        SetCursor(LoadCursorW(nullptr, cursor));
        *handled = TRUE;
        return TRUE;
    }
    case WM_MOUSELEAVE:
        set_hover(nullptr);
        return 0;
    case WM_CAPTURECHANGED:
        // Capture can be taken away in the middle of a drag, in which case no button release
        // arrives to end it.
        drag_ = scroll_drag();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE: {
        *handled = TRUE;
        if (!root_) return 0;
        // While a scroll bar is dragged, the page gets no mouse events.
        if (drag_.active) {
            if (message == WM_MOUSEMOVE) scroll_bar_drag(pt);
            if (message == WM_LBUTTONUP) {
                drag_ = scroll_drag();
                ReleaseCapture();
            }
            return 0;
        }
        if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && scroll_bar_press(pt)) {
            SetFocus(hwnd_);
            return 0;
        }
        ref<node> target(hit_test(pt));
        if (!target) target = root_;
        if (message == WM_MOUSEMOVE) {
            // The system sends one leave message per request, so tracking is asked for again at
            // each move.
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
            TrackMouseEvent(&track);
            set_hover(target.get());
        }
        const box& b = geometry(target.get());
        QLH_MOUSE_PARAMS mouse{};
        mouse.target = to_handle(target.get());
        // The position is relative to the element's border box: a point at (50, 30) over a box
        // starting at (40, 10) gives (10, 20).
        mouse.pos = POINT{pt.x - b.border.left, pt.y - b.border.top};
        mouse.pos_view = pt;
        mouse.alt_state = alt;
        mouse.button_state =
            message == WM_RBUTTONUP ? QLH_PROP_BUTTON : (message == WM_MOUSEMOVE ? 0 : QLH_MAIN_BUTTON);
        mouse.cmd = message == WM_LBUTTONDOWN     ? QLH_MOUSE_DOWN
                    : message == WM_LBUTTONDBLCLK ? QLH_MOUSE_DCLICK
                    : message == WM_MOUSEMOVE     ? QLH_MOUSE_MOVE
                                                  : QLH_MOUSE_UP;
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
            SetFocus(hwnd_);
            dismiss_menus_outside(target.get());
            // Closing menus can run code that removes the target; the press then has no element
            // left to act on.
            if (target->document_view() != this) return 0;
        }
        if (message == WM_LBUTTONDBLCLK) {
            // The second press of a double click: its own event, then the press as usual.
            if (!double_click(target.get(), alt) && target->document_view() == this) {
                pressed_ = target;
                press(target.get());
            }
            return 0;
        }
        // Handlers see the event first. The engine's own reaction, such as pressing, activating or
        // opening a context menu, follows only if none of them took it.
        bool taken = dispatch(this, target.get(), QLH_HANDLE_MOUSE, &mouse, &mouse.cmd, true);
        if (taken) return 0;
        if (message == WM_LBUTTONDOWN) {
            pressed_ = target;
            press(target.get());
            look k = look_of(target.get());
            if ((k == look::edit || k == look::textarea) && target->document_view() == this)
                place_caret(target.get(), pt, (alt & QLH_SHIFT_KEY) != 0);
        } else if (message == WM_LBUTTONUP) {
            // A click counts if press and release hit the same element or one contains the other,
            // such as a button and the text inside it. Two siblings don't match.
            bool same = pressed_ && (pressed_ == target || pressed_->is_ancestor_of(target.get()) ||
                                     target->is_ancestor_of(pressed_.get()));
            pressed_ = ref<node>();
            if (same) activate(target.get(), alt, &pt);
        } else if (message == WM_RBUTTONUP) {
            context_click(target.get());
        }
        return 0;
    }
    case WM_MOUSEWHEEL: {
        *handled = TRUE;
        if (!root_) return 0;
        // Unlike the other mouse messages, the wheel message carries screen coordinates.
        ScreenToClient(hwnd_, &pt);
        ref<node> target(hit_test(pt));
        if (!target) target = root_;
        QLH_MOUSE_PARAMS mouse{};
        mouse.cmd = QLH_MOUSE_WHEEL;
        mouse.target = to_handle(target.get());
        mouse.pos_view = pt;
        mouse.wheel_delta = GET_WHEEL_DELTA_WPARAM(wparam);
        if (!dispatch(this, target.get(), QLH_HANDLE_MOUSE, &mouse, &mouse.cmd, true) &&
            target->document_view() == this)
            wheel(target.get(), mouse.wheel_delta);
        return 0;
    }
    case WM_KEYDOWN: {
        // Key messages carry no modifier bits in wparam, so the state is read from the keyboard; a
        // negative value means the key is down.
        UINT keys = (GetKeyState(VK_CONTROL) < 0 ? QLH_CONTROL_KEY : 0) |
                    (GetKeyState(VK_SHIFT) < 0 ? QLH_SHIFT_KEY : 0) |
                    (GetKeyState(VK_MENU) < 0 ? QLH_ALT_KEY : 0);
        *handled = key_down(static_cast<UINT>(wparam), keys) ? TRUE : FALSE;
        return 0;
    }
    case WM_CHAR:
        key_char(static_cast<wchar_t>(wparam), 0);
        *handled = TRUE;
        return 0;
    case WM_KEYUP:
        key_up(static_cast<UINT>(wparam), 0);
        return 0;
    case WM_TIMER: {
        auto it = timers_.find(static_cast<UINT_PTR>(wparam));
        if (it == timers_.end()) return 0;
        *handled = TRUE;
        // Works on a copy, because the handler may stop the timer and so erase the map entry while
        // it runs.
        element_timer t = it->second;
        QLH_TIMER_PARAMS timer{t.id};
        deliver_to(t.element.get(), QLH_HANDLE_TIMER, &timer);
        return 0;
    }
    case WM_COPYDATA: {
        const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        // Other senders' data has a different id and is left to the window's own handling.
        if (!data || data->dwData != test_channel::copydata_id) return 0;
        *handled = TRUE;
        return test_channel::run(*this, data);
    }
    case WM_DESTROY:
        // The window handle still exists at this point, so the timers can be stopped properly.
        drop_document();
        return 0;
    case WM_NCDESTROY: {
        // Drops a document that was loaded after WM_DESTROY. Erasing the entry gives up the
        // registry's reference; the local one outlives the lock, so a view that ends here is
        // destroyed with the registry unlocked.
        drop_document();
        std::lock_guard<std::mutex> lock(registry_lock);
        registry().erase(hwnd_);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace htmlengine
