/*
 * Gives a test a real window whose messages go through the engine and whose callback feeds tables
 * and a log. A test fills the answer tables first, then calls load(); during the load the engine
 * calls notify(), which logs each request and picks its reply from the tables. Afterwards the test
 * reads the log and looks up elements through the window handle. Handlers built from functions
 * plug into the same engine events, and the small text helpers turn handles and event codes into
 * strings that are easy to compare.
 */
#pragma once
// A window hosting one document of the engine for the tests: it passes its messages to
// the engine, records the engine's notifications and answers load-data requests from a
// table (bytes, a discard, or "load it yourself" for anything else).
#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/html_test.h"
#include "htmlayout/behavior.h"
#include "htmlayout/element.h"
#include "htmlayout/qlhtml_api.h"

namespace test_host {

using test_support::narrow_ascii;

// The window's callback holds a pointer to this object, so it can be neither copied nor moved.
class host {
public:
    explicit host(int width = 400, int height = 300)
    {
        // A function-local static, so the window class is registered once however many hosts a
        // test program creates.
        static ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = window_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
            wc.lpszClassName = L"qlhtml_test_host";
            return RegisterClassExW(&wc);
        }();
        (void)atom;
        hwnd = CreateWindowExW(0, L"qlhtml_test_host", L"test host", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // Registered before any load, since the callback's parameter is how notify() finds this
        // host's tables and log.
        QlhSetCallback(hwnd, notify, this);
    }
    ~host()
    {
        // A test may have destroyed the window already. Doing it in the destructor body keeps the
        // log and tables alive for notifications sent while the window goes down.
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    host(const host&) = delete;
    host& operator=(const host&) = delete;

    bool load(const std::string& html, const wchar_t* base_url = nullptr)
    {
        return QlhLoadHtml(hwnd, reinterpret_cast<const BYTE*>(html.data()), static_cast<UINT>(html.size()),
                           base_url) == QLH_OK;
    }

    htmlayout::element root() const { return htmlayout::element::root_element(hwnd); }
    // Gives an empty element, false in a condition, when nothing matches; a selector outside the
    // supported subset throws.
    htmlayout::element find(const char* selector) const { return root().find_first(selector); }

    // Runs the window's messages until none is left (posted events are delivered).
    static void pump() { test_support::pump_messages_now(); }

    HWND hwnd = nullptr;
    std::vector<std::string> log;                          // "load:<uri>", "attach:<name>", "complete"
    std::map<std::wstring, std::string> answers;           // load-data answered with these bytes
    std::set<std::wstring> discarded;                      // load-data refused
    std::map<std::wstring, std::string> answer_by_pointer; // filled into out_data instead
    // When false, a behaviour request is still logged but no handler is attached.
    bool attach_behaviors = true;

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // Starts as FALSE so that a message the engine does not claim goes to DefWindowProcW.
        BOOL handled = FALSE;
        LRESULT result = QlhProcessMessage(hwnd, message, wparam, lparam, &handled);
        return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
    }

    static UINT QLHCALL notify(QLH_NOTIFICATION* notification, void* param)
    {
        auto* self = static_cast<host*>(param);
        switch (notification->code) {
        case QLN_LOAD_DATA: {
            auto* request = reinterpret_cast<QLH_LOAD_DATA_NOTIFICATION*>(notification);
            std::wstring uri = request->uri;
            // Logged before any decision, so refused and unanswered requests show up too.
            self->log.push_back("load:" + narrow_ascii(uri));
            // A discard wins over both answer tables, because it returns before they are searched.
            if (self->discarded.count(uri)) return QLH_LOAD_DISCARD;
            auto answer = self->answers.find(uri);
            // The bytes are delivered from inside the callback, while the engine is still waiting
            // for its return value.
            if (answer != self->answers.end())
                QlhDataReady(notification->hwnd, request->uri,
                             reinterpret_cast<const BYTE*>(answer->second.data()),
                             static_cast<UINT>(answer->second.size()));
            auto pointer = self->answer_by_pointer.find(uri);
            if (pointer != self->answer_by_pointer.end()) {
                // The record gets a pointer into the map's string, not a copy, so the entry must
                // not change while the engine may read it.
                request->out_data = reinterpret_cast<const BYTE*>(pointer->second.data());
                request->out_size = static_cast<UINT>(pointer->second.size());
            }
            // Also returned when neither table has the URI; the engine then tries to load the
            // resource itself.
            return QLH_LOAD_OK;
        }
        case QLN_DOCUMENT_COMPLETE:
            self->log.push_back("complete");
            return 0;
        case QLN_ATTACH_BEHAVIOR: {
            auto* attach = reinterpret_cast<QLH_ATTACH_BEHAVIOR_NOTIFICATION*>(notification);
            self->log.push_back(std::string("attach:") + attach->behavior_name);
            if (self->attach_behaviors) htmlayout::behavior::attach(attach);
            return 0;
        }
        default:
            return 0;
        }
    }
};

// A handler whose reactions are given as functions; declare it before the host so that it
// outlives the window it is attached to.
class lambda_handler : public htmlayout::event_handler {
public:
    using event_function = std::function<bool(const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS&)>;
    explicit lambda_handler(event_function on_event = nullptr, unsigned subscription = QLH_HANDLE_ALL)
        : event_handler(subscription), on_event(std::move(on_event))
    {}
    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override
    {
        // Without a function the event counts as not handled; the focus, mouse and key handlers
        // follow the same rule.
        return on_event ? on_event(he, params) : false;
    }
    bool handle_focus(const htmlayout::element& he, QLH_FOCUS_PARAMS& params) override
    {
        return on_focus ? on_focus(he, params) : false;
    }
    bool handle_mouse(const htmlayout::element& he, QLH_MOUSE_PARAMS& params) override
    {
        return on_mouse ? on_mouse(he, params) : false;
    }
    bool handle_key(const htmlayout::element& he, QLH_KEY_PARAMS& params) override
    {
        return on_key ? on_key(he, params) : false;
    }
    void attached(const htmlayout::element& he) override
    {
        if (on_attached) on_attached(he);
    }
    void detached(const htmlayout::element& he) override
    {
        if (on_detached) on_detached(he);
    }

    // Public, so a test can set or replace a reaction after construction; each one is looked up at
    // the time of the event.
    event_function on_event;
    std::function<bool(const htmlayout::element&, QLH_FOCUS_PARAMS&)> on_focus;
    std::function<bool(const htmlayout::element&, QLH_MOUSE_PARAMS&)> on_mouse;
    std::function<bool(const htmlayout::element&, QLH_KEY_PARAMS&)> on_key;
    std::function<void(const htmlayout::element&)> on_attached;
    std::function<void(const htmlayout::element&)> on_detached;
};

inline std::string id_of(QLH_ELEMENT handle)
{
    // A null handle becomes the text "(null)", so a test can compare it without a special case.
    return handle ? narrow_ascii(htmlayout::element(handle).get_attribute("id")) : std::string("(null)");
}

inline std::string phase(UINT cmd)
{
    // Anything without the sinking flag counts as bubbling: both flags together give
    // "sink+handled", neither gives "bubble".
    return std::string((cmd & QLH_SINKING) ? "sink" : "bubble") + ((cmd & QLH_HANDLED) ? "+handled" : "");
}

// Every test ends with as many element references handed out as it started with.
class counted_references : public test_support::html_test {};

} // namespace test_host
