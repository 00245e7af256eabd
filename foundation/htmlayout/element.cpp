/*
 * Wraps the engine's C functions in a reference-counted element class. Each call passes handle_ to
 * the engine, and its result code goes through check, which throws on anything but QLH_OK, or
 * check_found, which also accepts QLH_NOT_FOUND. Strings come back through the take_text and
 * take_bytes callbacks, which fill a local of the calling method. Searches pass a std::function
 * through select_context to select_one. Handles the engine lends are wrapped by the constructor,
 * which adds a reference; handles it gives away go through adopt, which does not.
 */
#include "htmlayout/element.h"

#include <utility>

#include "htmlayout/event_handler.h"
#include "util/string_format.h"

namespace htmlayout {

namespace {

// Receives text from the engine; param must point to a std::wstring. The explicit length means the
// text needs no terminator and may contain null characters.
void QLHCALL take_text(const wchar_t* text, UINT length, void* param)
{
    static_cast<std::wstring*>(param)->assign(text, length);
}

void QLHCALL take_bytes(const BYTE* bytes, UINT size, void* param)
{
    static_cast<std::string*>(param)->assign(reinterpret_cast<const char*>(bytes), size);
}

void check(const char* operation, QLH_RESULT result)
{
    if (result != QLH_OK) throw element_error(operation, result);
}

// A getter: a missing attribute or property answers empty.
void check_found(const char* operation, QLH_RESULT result)
{
    if (result != QLH_OK && result != QLH_NOT_FOUND) throw element_error(operation, result);
}

// The element a navigation call hands out through its out parameter, which keeps it.
element related(const char* operation, QLH_RESULT(QLHCALL* get)(QLH_ELEMENT, QLH_ELEMENT*), QLH_ELEMENT from)
{
    // Starts null, so a call that succeeds without finding a relative yields a null element.
    QLH_ELEMENT found = nullptr;
    check(operation, get(from, &found));
    return element::adopt(found);
}

// Carries a pointer to the caller's callback through the engine's void* parameter. It lives on the
// caller's stack, so it is valid only until the engine call returns.
struct select_context {
    const std::function<bool(const element&)>* callback;
};

BOOL QLHCALL select_one(QLH_ELEMENT found, void* param)
{
    const auto* context = static_cast<select_context*>(param);
    // The handle is only lent, so a temporary element takes its own reference for the length of
    // the callback; a callback that keeps the element copies it and so adds another. TRUE ends the
    // search.
    return (*context->callback)(element(found)) ? TRUE : FALSE;
}

} // namespace

element_error::element_error(const char* operation, QLH_RESULT result)
    : std::runtime_error(util::string_printf("%s failed (%d)", operation, result)), result_(result)
{}

element::element(QLH_ELEMENT handle) : handle_(handle)
{
    // If taking the reference fails, the constructor throws and no destructor runs, so a reference
    // that was never obtained is not given back.
    if (handle_) check("QlhUseElement", QlhUseElement(handle_));
}

element element::adopt(QLH_ELEMENT handle)
{
    element e;
    // Set directly, past the handle constructor, because the reference is already ours; counting
    // it again would leave one that is never released.
    e.handle_ = handle;
    return e;
}

element::element(const element& other) : element(other.handle_) {}

element::element(element&& other) noexcept : handle_(other.handle_)
{
    // The source must become null, or both destructors would release the same single reference.
    other.handle_ = nullptr;
}

element& element::operator=(element other) noexcept
{
    // The parameter is already a copy or a moved value, so a failed copy throws before this object
    // changes. After the swap it holds the old handle and releases it on return, which also makes
    // self-assignment work.
    std::swap(handle_, other.handle_);
    return *this;
}

element::~element()
{
    release();
}

void element::release()
{
    if (handle_) QlhReleaseElement(handle_);
    // Cleared so that a later release, or the destructor, does not give the reference back twice.
    handle_ = nullptr;
}

element element::root_element(HWND hwnd)
{
    QLH_ELEMENT root = nullptr;
    // The result code is ignored: on failure root stays null and the caller gets a null element
    // instead of an exception.
    QlhGetRootElement(hwnd, &root);
    return adopt(root);
}

element element::focus_element(HWND hwnd)
{
    QLH_ELEMENT focus = nullptr;
    QlhGetFocusElement(hwnd, &focus);
    return adopt(focus);
}

HWND element::get_element_hwnd() const
{
    HWND hwnd = nullptr;
    QLH_RESULT r = QlhGetElementHwnd(handle_, &hwnd);
    // An element outside a document is an ordinary case and answers null; other failures throw.
    if (r != QLH_OK && r != QLH_NO_DOCUMENT) throw element_error("QlhGetElementHwnd", r);
    return hwnd;
}

std::string element::get_element_type() const
{
    std::string tag;
    check("QlhGetTagName", QlhGetTagName(handle_, take_bytes, &tag));
    return tag;
}

std::wstring element::get_attribute(const char* name) const
{
    std::wstring value;
    check_found("QlhGetAttribute", QlhGetAttribute(handle_, name, take_text, &value));
    return value;
}

bool element::has_attribute(const char* name) const
{
    // Asks without a receiver, since only the result code matters. This tells an attribute that is
    // present but empty from a missing one, which get_attribute answers alike.
    QLH_RESULT r = QlhGetAttribute(handle_, name, nullptr, nullptr);
    check_found("QlhGetAttribute", r);
    return r == QLH_OK;
}

void element::set_attribute(const char* name, const std::wstring& value)
{
    check("QlhSetAttribute", QlhSetAttribute(handle_, name, value.c_str()));
}

void element::remove_attribute(const char* name)
{
    check("QlhRemoveAttribute", QlhRemoveAttribute(handle_, name));
}

unsigned element::get_attribute_count() const
{
    UINT count = 0;
    check("QlhGetAttributeCount", QlhGetAttributeCount(handle_, &count));
    return count;
}

std::string element::get_attribute_name(unsigned n) const
{
    std::string name;
    check("QlhGetNthAttributeName", QlhGetNthAttributeName(handle_, n, take_bytes, &name));
    return name;
}

std::wstring element::get_attribute(unsigned n) const
{
    std::wstring value;
    check("QlhGetNthAttributeValue", QlhGetNthAttributeValue(handle_, n, take_text, &value));
    return value;
}

std::wstring element::get_style_attribute(const char* name) const
{
    std::wstring value;
    check_found("QlhGetStyleAttribute", QlhGetStyleAttribute(handle_, name, take_text, &value));
    return value;
}

void element::set_style_attribute(const char* name, const std::wstring& value)
{
    check("QlhSetStyleAttribute", QlhSetStyleAttribute(handle_, name, value.c_str()));
}

void element::clear_style_attribute(const char* name)
{
    // Null removes the property, whereas set_style_attribute with an empty string still passes a
    // non-null pointer.
    check("QlhSetStyleAttribute", QlhSetStyleAttribute(handle_, name, nullptr));
}

unsigned element::get_state() const
{
    UINT state = 0;
    check("QlhGetElementState", QlhGetElementState(handle_, &state));
    return state;
}

void element::set_state(unsigned bits_to_set, unsigned bits_to_clear, bool update)
{
    check("QlhSetElementState",
          QlhSetElementState(handle_, bits_to_set, bits_to_clear, update ? TRUE : FALSE));
}

bool element::visible() const
{
    BOOL visible = FALSE;
    check("QlhIsElementVisible", QlhIsElementVisible(handle_, &visible));
    return visible != FALSE;
}

bool element::enabled() const
{
    BOOL enabled = FALSE;
    check("QlhIsElementEnabled", QlhIsElementEnabled(handle_, &enabled));
    return enabled != FALSE;
}

std::wstring element::text() const
{
    std::wstring text;
    check("QlhGetElementText", QlhGetElementText(handle_, take_text, &text));
    return text;
}

void element::set_text(const std::wstring& text)
{
    // The length is passed along, unlike in set_attribute and set_value, where the text ends at
    // the first null character.
    check("QlhSetElementText", QlhSetElementText(handle_, text.c_str(), static_cast<UINT>(text.size())));
}

std::string element::html(bool outer) const
{
    std::string html;
    check("QlhGetElementHtml", QlhGetElementHtml(handle_, outer ? TRUE : FALSE, take_bytes, &html));
    return html;
}

void element::set_html(const std::string& utf8, unsigned where)
{
    check("QlhSetElementHtml", QlhSetElementHtml(handle_, reinterpret_cast<const BYTE*>(utf8.data()),
                                                 static_cast<UINT>(utf8.size()), where));
}

std::wstring element::get_value() const
{
    std::wstring value;
    check("QlhGetElementValue", QlhGetElementValue(handle_, take_text, &value));
    return value;
}

void element::set_value(const std::wstring& value)
{
    check("QlhSetElementValue", QlhSetElementValue(handle_, value.c_str()));
}

element element::create(const char* tag, const std::wstring& text)
{
    QLH_ELEMENT created = nullptr;
    check("QlhCreateElement", QlhCreateElement(tag, text.empty() ? nullptr : text.c_str(), &created));
    return adopt(created);
}

void element::insert(const element& child, unsigned index)
{
    // The engine function takes the child first and the parent second, the reverse of how this
    // method reads.
    check("QlhInsertElement", QlhInsertElement(child.handle_, handle_, index));
}

void element::append(const element& child)
{
    // A position far beyond real child counts stands for the end, which saves asking for the count
    // first.
    insert(child, 0x7FFFFFFF);
}

void element::detach()
{
    check("QlhDetachElement", QlhDetachElement(handle_));
}

void element::destroy()
{
    check("QlhDeleteElement", QlhDeleteElement(handle_));
}

void element::swap(const element& other)
{
    check("QlhSwapElements", QlhSwapElements(handle_, other.handle_));
}

element element::parent() const
{
    return related("QlhGetParentElement", QlhGetParentElement, handle_);
}

unsigned element::children_count() const
{
    UINT count = 0;
    check("QlhGetChildrenCount", QlhGetChildrenCount(handle_, &count));
    return count;
}

element element::child(unsigned n) const
{
    QLH_ELEMENT c = nullptr;
    // An n past the last child is accepted as not found and leaves c null, so loops can run until
    // child answers null.
    check_found("QlhGetNthChild", QlhGetNthChild(handle_, n, &c));
    return adopt(c);
}

element element::first_child() const
{
    return child(0);
}

element element::last_child() const
{
    unsigned count = children_count();
    // With 3 children this asks for child 2. The test for zero matters because the count is
    // unsigned: 0 - 1 would wrap to 4294967295.
    return count ? child(count - 1) : element();
}

element element::next_sibling() const
{
    return related("QlhGetNextSibling", QlhGetNextSibling, handle_);
}

element element::prev_sibling() const
{
    return related("QlhGetPreviousSibling", QlhGetPreviousSibling, handle_);
}

unsigned element::index() const
{
    UINT i = 0;
    check("QlhGetElementIndex", QlhGetElementIndex(handle_, &i));
    return i;
}

element element::find_first(const char* selector) const
{
    element found;
    select_elements(selector, [&found](const element& e) {
        found = e;
        // Returning true stops the search at the first match; find_all returns false to see them
        // all.
        return true;
    });
    return found;
}

std::vector<element> element::find_all(const char* selector) const
{
    std::vector<element> found;
    select_elements(selector, [&found](const element& e) {
        found.push_back(e);
        return false;
    });
    return found;
}

void element::select_elements(const char* selector, const std::function<bool(const element&)>& callback) const
{
    select_context context{&callback};
    check("QlhSelectElements", QlhSelectElements(handle_, selector, select_one, &context));
}

void element::visit_elements(const char* tag, const char* attribute, const wchar_t* value,
                             const std::function<bool(const element&)>& callback, unsigned depth) const
{
    select_context context{&callback};
    check("QlhVisitElements", QlhVisitElements(handle_, tag, attribute, value, select_one, &context, depth));
}

element element::find_element_by_id(const std::wstring& id) const
{
    element found;
    // Compares the id as a plain attribute value, so characters with a meaning in selectors need
    // no escaping. The null tag accepts any element.
    visit_elements(nullptr, "id", id.c_str(), [&found](const element& e) {
        found = e;
        return true;
    });
    return found;
}

RECT element::get_location(unsigned area) const
{
    RECT r{};
    check("QlhGetElementLocation", QlhGetElementLocation(handle_, &r, area));
    return r;
}

void element::update(bool remeasure) const
{
    check("QlhUpdateElement", QlhUpdateElement(handle_, remeasure ? TRUE : FALSE));
}

void element::scroll_to_view(bool to_top) const
{
    check("QlhScrollToView", QlhScrollToView(handle_, to_top ? QLH_SCROLL_TO_TOP : 0));
}

bool element::send_event(unsigned code, UINT_PTR reason) const
{
    return send_event(code, reason, element());
}

void element::post_event(unsigned code, UINT_PTR reason) const
{
    post_event(code, reason, element());
}

bool element::send_event(unsigned code, UINT_PTR reason, const element& source) const
{
    BOOL handled = FALSE;
    check("QlhSendEvent", QlhSendEvent(handle_, code, source.handle_, reason, &handled));
    return handled != FALSE;
}

void element::post_event(unsigned code, UINT_PTR reason, const element& source) const
{
    check("QlhPostEvent", QlhPostEvent(handle_, code, source.handle_, reason));
}

bool element::call_method(const char* name, const std::vector<std::wstring>& args, std::wstring* result) const
{
    // Holds pointers into the strings of args, so args must stay unchanged until the call returns.
    std::vector<const wchar_t*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    QLH_RESULT r = QlhCallMethod(handle_, name, static_cast<UINT>(argv.size()),
                                 argv.empty() ? nullptr : argv.data(), result ? take_text : nullptr, result);
    // Tested before check, which would throw: a method nobody implements is an answer here, not an
    // error.
    if (r == QLH_NOT_HANDLED) return false;
    check("QlhCallMethod", r);
    return true;
}

void element::attach_event_handler(event_handler* handler) const
{
    // The engine gets the bare handler pointer and nothing here takes ownership, so the handler
    // has to outlive its attachment. It must not be null, as its subscription is read at once.
    check("QlhAttachEventHandler",
          QlhAttachEventHandler(handle_, event_handler::element_proc, handler, handler->subscription()));
}

void element::detach_event_handler(event_handler* handler) const
{
    // Passes the same procedure and handler pair as attach_event_handler. Not found is accepted,
    // so detaching a handler that is no longer attached does not throw.
    check_found("QlhDetachEventHandler",
                QlhDetachEventHandler(handle_, event_handler::element_proc, handler));
}

void element::set_timer(unsigned milliseconds, UINT_PTR id) const
{
    check("QlhSetTimer", QlhSetTimer(handle_, milliseconds, id));
}

void element::get_selection(unsigned& start, unsigned& end) const
{
    UINT s = 0, e = 0;
    check("QlhEditGetSelection", QlhEditGetSelection(handle_, &s, &e));
    // Assigned only after check has passed, so a failure leaves the caller's variables as they
    // were.
    start = s;
    end = e;
}

void element::set_selection(unsigned start, unsigned end) const
{
    check("QlhEditSetSelection", QlhEditSetSelection(handle_, start, end));
}

} // namespace htmlayout
