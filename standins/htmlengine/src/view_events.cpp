// Event delivery: handlers, propagation, posted events, focus, methods and timers.
#include <algorithm>

#include "text.h"
#include "view.h"

namespace htmlengine {

namespace {

// A handler is identified by procedure and tag together. Delivery loops walk a copy of the list
// and ask this before each call, so a handler detached by an earlier one is not called with a tag
// its owner may have freed.
bool still_attached(const node* n, const handler_entry& h)
{
    for (const auto& x : n->handlers)
        if (x.proc == h.proc && x.tag == h.tag) return true;
    return false;
}

void call_initialization(node* n, QLH_ELEMENT_PROC proc, void* tag, UINT cmd)
{
    QLH_INITIALIZATION_PARAMS init{cmd};
    proc(tag, to_handle(n), QLH_HANDLE_INITIALIZATION, &init);
}

} // namespace

// Attaching the same procedure and tag again replaces the subscription and sends no second
// QLH_ATTACHED. A new handler is in the list before its initialization call, so it can already
// detach itself or cause events there.
void view::attach_handler(node* n, QLH_ELEMENT_PROC proc, void* tag, UINT subscription,
                          const std::string& behavior)
{
    for (auto& h : n->handlers)
        if (h.proc == proc && h.tag == tag) {
            h.subscription = subscription;
            return;
        }
    n->handlers.push_back(handler_entry{proc, tag, subscription, behavior});
    // The handler may drop the last other reference to the element during the call.
    ref<node> keep(n);
    call_initialization(n, proc, tag, QLH_ATTACHED);
}

// The entry is erased before QLH_DETACHED is sent, so the handler no longer receives events while
// it cleans up. The function returns right after the call because the handler may have changed the
// list and made the iterator invalid.
bool view::detach_handler(node* n, QLH_ELEMENT_PROC proc, void* tag)
{
    for (auto it = n->handlers.begin(); it != n->handlers.end(); ++it)
        if (it->proc == proc && it->tag == tag) {
            n->handlers.erase(it);
            ref<node> keep(n);
            call_initialization(n, proc, tag, QLH_DETACHED);
            return true;
        }
    return false;
}

void view::detach_all_handlers(node* n)
{
    if (!n->is_element()) return;
    ref<node> keep(n);
    std::vector<handler_entry> handlers;
    // The list is emptied before the calls, so nothing else reaches these handlers while they are
    // told, and a handler that detaches itself finds no entry and gets no second notice.
    handlers.swap(n->handlers);
    n->offered.clear();
    for (const auto& h : handlers) call_initialization(n, h.proc, h.tag, QLH_DETACHED);
    // Children are held by reference in a copy, since a detach call may alter the tree while this
    // loop runs.
    std::vector<ref<node>> children(n->children.begin(), n->children.end());
    for (auto& c : children) detach_all_handlers(c.get());
}

// Results are ignored and parents are not visited. Use dispatch() when an answer or propagation
// matters.
void view::deliver_to(node* n, UINT group, void* params)
{
    ref<node> keep(n);
    std::vector<handler_entry> handlers = n->handlers;
    for (const auto& h : handlers)
        if ((h.subscription & group) && still_attached(n, h)) h.proc(h.tag, to_handle(n), group, params);
}

// Calls the handlers subscribed to the group and returns whether one of them took the event.
// Taking it does not stop the walk: later handlers still run and find QLH_HANDLED in the command.
// With a null cmd, as a group without a command word needs, no phase flags are passed. With a null
// view, window handlers are skipped.
bool view::dispatch(view* v, node* target, UINT group, void* params, UINT* cmd, bool propagate)
{
    ref<view> keep_view(v);
    ref<node> keep(target);
    bool handled = false;
    // Flags left from an earlier dispatch are stripped, so the same parameter block can be sent
    // again.
    UINT base = cmd ? (*cmd & ~(QLH_SINKING | QLH_HANDLED)) : 0;
    auto call = [&](QLH_ELEMENT_PROC proc, void* tag, node* he, bool sinking) {
        // The command is rebuilt for each call, which also undoes changes a previous handler made
        // to it.
        if (cmd) *cmd = base | (sinking ? QLH_SINKING : 0) | (handled ? QLH_HANDLED : 0);
        if (proc(tag, to_handle(he), group, params)) handled = true;
    };
    auto call_element = [&](node* n, bool sinking) {
        std::vector<handler_entry> handlers = n->handlers;
        for (const auto& h : handlers)
            if ((h.subscription & group) && still_attached(n, h)) call(h.proc, h.tag, n, sinking);
    };
    auto call_window = [&](bool sinking) {
        if (!v) return;
        // Window handlers have no element of their own, so they are given the target, or the
        // source for behaviour events.
        node* he = target;
        if (group == QLH_HANDLE_BEHAVIOR_EVENT) {
            auto* event = static_cast<QLH_BEHAVIOR_EVENT_PARAMS*>(params);
            if (event->source) he = from_handle(event->source);
        }
        std::vector<window_handler> handlers = v->window_handlers_;
        for (const auto& h : handlers) {
            if (!(h.subscription & group)) continue;
            bool attached = false;
            for (const auto& x : v->window_handlers_)
                if (x.proc == h.proc && x.tag == h.tag) attached = true;
            if (attached) call(h.proc, h.tag, he, sinking);
        }
    };
    if (!propagate) {
        call_element(target, false);
    } else {
        std::vector<ref<node>> path;
        // The path is fixed and referenced up front, target first. For an item in a list in the
        // root it is item, list, root: sinking runs it backwards from the root, bubbling forwards
        // from the item. Handlers that move elements do not change who is visited.
        for (node* n = target; n; n = n->parent) path.push_back(n);
        call_window(true);
        for (size_t i = path.size(); i-- > 0;) call_element(path[i].get(), true);
        for (size_t i = 0; i < path.size(); ++i) call_element(path[i].get(), false);
        call_window(false);
    }
    // The caller gets the command back without the sinking flag.
    if (cmd) *cmd = base | (handled ? QLH_HANDLED : 0);
    return handled;
}

// Sends at once and returns after the handlers ran. A null source is replaced by the target. The
// references keep view, target and source valid, but a handler can still take the target out of
// the document, so callers check document_view() before they go on.
bool view::send_event(node* target, UINT code, node* source, UINT_PTR reason)
{
    ref<view> keep(this);
    ref<node> keep_target(target), keep_source(source);
    QLH_BEHAVIOR_EVENT_PARAMS event{};
    event.cmd = code;
    event.target = to_handle(target);
    event.source = to_handle(source ? source : target);
    event.reason = reason;
    bool handled = dispatch(this, target, QLH_HANDLE_BEHAVIOR_EVENT, &event, &event.cmd, true);
    if (!handled && code == QLH_ACTIVATE_CHILD && target->parent && target->document_view() == this) {
        // Tabs: the activated element becomes the current one among its siblings and
        // shows the panel it names, hiding those its siblings name.
        for (node* sibling : target->parent->element_children()) {
            // Exactly the target ends up current, also when several siblings were current before.
            bool on = sibling == target;
            sibling->state =
                on ? (sibling->state | QLH_STATE_CURRENT) : (sibling->state & ~QLH_STATE_CURRENT);
            const std::wstring* panel = sibling->attribute("panel");
            node* shown = panel && root_ ? root_->find_by_id(*panel) : nullptr;
            if (shown) {
                shown->runtime_style["display"] = on ? L"block" : L"none";
                restyle(shown);
            }
        }
        restyle(target->parent);
    }
    return handled;
}

// The queue holds references to both elements until delivery, so they may leave the document in
// the meantime.
void view::post_event(node* target, UINT code, node* source, UINT_PTR reason)
{
    posted_.push_back(
        posted_event{posted_event::kind::behavior, target, source ? source : target, code, reason});
    wake_up();
}

// One window message serves however many events are queued. The pending flag is set only when the
// post succeeded, so after a failure the next call tries again.
void view::wake_up()
{
    if (wake_pending_ || !IsWindow(hwnd_)) return;
    if (PostMessageW(hwnd_, posted_message(), 0, 0)) wake_pending_ = true;
}

void view::deliver_posted()
{
    ref<view> keep(this);
    std::deque<posted_event> batch;
    // Events posted by handlers go to the fresh queue and wait for another wake-up. This keeps a
    // handler that posts again each time from holding the loop here for good.
    batch.swap(posted_);
    for (auto& e : batch) {
        // The element may have been destroyed or moved to another document since the event was
        // queued, or by an earlier event of this batch.
        if (!e.target->alive() || e.target->document_view() != this) continue;
        switch (e.what) {
        case posted_event::kind::behavior:
            send_event(e.target.get(), e.code, e.source.get(), e.reason);
            break;
        // Visual status and size notices go to the element's own handlers and do not propagate.
        case posted_event::kind::visual_status: {
            QLH_BEHAVIOR_EVENT_PARAMS event{};
            event.cmd = QLH_VISUAL_STATUS_CHANGED;
            event.target = to_handle(e.target.get());
            event.source = event.target;
            deliver_to(e.target.get(), QLH_HANDLE_BEHAVIOR_EVENT, &event);
            break;
        }
        case posted_event::kind::size:
            deliver_to(e.target.get(), QLH_HANDLE_SIZE, nullptr);
            break;
        }
    }
    if (!posted_.empty()) wake_up();
}

void view::set_focus(node* n, bool by_mouse)
{
    if (focus_.get() == n) return;
    ref<view> keep(this);
    ref<node> old = focus_;
    // The new focus is stored before the old element hears of its loss, so handlers that ask for
    // the focus see the new one.
    focus_ = n;
    if (old) {
        old->state &= ~QLH_STATE_FOCUS;
        restyle(old.get());
        QLH_FOCUS_PARAMS lost{QLH_FOCUS_LOST, to_handle(old.get()), by_mouse ? TRUE : FALSE, FALSE};
        dispatch(this, old.get(), QLH_HANDLE_FOCUS, &lost, &lost.cmd, true);
    }
    // A handler of the lost event may have moved the focus elsewhere; then this element must not
    // get the state or the got event.
    if (n && focus_.get() == n) {
        ref<node> keep_new(n);
        n->state |= QLH_STATE_FOCUS;
        if (n->kind_of_control() == control::edit) init_edit(n);
        restyle(n);
        QLH_FOCUS_PARAMS got{QLH_FOCUS_GOT, to_handle(n), by_mouse ? TRUE : FALSE, FALSE};
        dispatch(this, n, QLH_HANDLE_FOCUS, &got, &got.cmd, true);
    }
}

// Handlers subscribed to method calls are asked first, and the first to accept ends the call.
// Otherwise the built-in methods below are tried. A wrong argument count for set_value or
// set_scroll_values falls through to QLH_NOT_HANDLED, and null arguments count as empty text.
QLH_RESULT view::call_method(node* n, const char* name, UINT argc, const wchar_t* const* argv,
                             QLH_TEXT_RECEIVER result, void* param)
{
    ref<view> keep(this);
    ref<node> keep_node(n);
    QLH_METHOD_PARAMS call{name, argc, argv, result, param};
    std::vector<handler_entry> handlers = n->handlers;
    for (const auto& h : handlers)
        if ((h.subscription & QLH_HANDLE_METHOD_CALL) && still_attached(n, h) &&
            h.proc(h.tag, to_handle(n), QLH_HANDLE_METHOD_CALL, &call))
            return QLH_OK;
    // Only the controls' own methods: "show" and "hide" are a behaviour's to implement.
    std::string method = name;
    if (method == "set_scroll_values" && argc == 5) {
        // A scroll bar keeps value, minimum, maximum, page and step.
        const char* names[] = {"value", "min", "max", "page", "step"};
        for (UINT i = 0; i < 5; ++i) n->set_attribute(names[i], argv[i] ? argv[i] : L"");
        update(n);
        return QLH_OK;
    }
    if (method == "click") {
        activate(n, 0);
        return QLH_OK;
    }
    if (method == "get_value") {
        std::wstring v = control_value(n);
        if (result) result(v.c_str(), static_cast<UINT>(v.size()), param);
        return QLH_OK;
    }
    if (method == "set_value" && argc == 1) {
        set_control_value(n, argv[0] ? argv[0] : L"");
        restyle(n);
        return QLH_OK;
    }
    return QLH_NOT_HANDLED;
}

// A timer is known by element and id: setting it again restarts it with the new interval, and 0
// milliseconds stops it. Windows gets a separate id from a running counter, because two elements
// may use the same id. The map leads from that id back to the element, which it keeps referenced
// while the timer runs.
void view::set_timer(node* n, UINT milliseconds, UINT_PTR id)
{
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.element.get() == n && it->second.id == id) {
            KillTimer(hwnd_, it->first);
            timers_.erase(it);
            break;
        }
    if (milliseconds == 0) return;
    UINT_PTR windows_id = next_timer_++;
    if (SetTimer(hwnd_, windows_id, milliseconds, nullptr)) timers_[windows_id] = element_timer{n, id};
}

} // namespace htmlengine
