/*
 * Shows, hides, enables, disables and retexts page elements. The helpers that take a selector go
 * through on_first_match, which turns an exception from the lookup or the action into a log entry;
 * show_element and hide_element take the element itself and let engine errors reach the caller.
 * set_text searches under one shared root, so set_document_root has to run before it.
 */
#include "htmlaux/htmlaux.h"

#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"

namespace htmlaux {

namespace {

htmlayout::element& current_root()
{
    // Null until set_document_root assigns it; from then on it holds its own reference to the root
    // until the next assignment.
    static htmlayout::element root;
    return root;
}

// Looks the element up, acts on it and logs any failure under `context`.
template <class Action>
void on_first_match(const char* context, const htmlayout::element& root, const char* selector, Action action)
{
    try {
        // The selector is passed as an argument, not as the format, so a percent sign in it stays
        // literal.
        htmlayout::element he = qlhtml::find_element_or_throw(root, "%s", selector);
        action(he);
    } catch (...) {
        replay::log_exception(context);
    }
}

} // namespace

void show(const htmlayout::element& root, const char* selector)
{
    on_first_match("htmlaux::show", root, selector, [](htmlayout::element& he) { show_element(he); });
}

void hide(const htmlayout::element& root, const char* selector)
{
    on_first_match("htmlaux::hide", root, selector, [](htmlayout::element& he) { hide_element(he); });
}

void enable(const htmlayout::element& root, const char* selector)
{
    on_first_match("htmlaux::enable", root, selector,
                   [](htmlayout::element& he) { he.set_state(0, QLH_STATE_DISABLED, true); });
}

void disable(const htmlayout::element& root, const char* selector)
{
    on_first_match("htmlaux::disable", root, selector,
                   [](htmlayout::element& he) { he.set_state(QLH_STATE_DISABLED, 0, true); });
}

void set_document_root(const htmlayout::element& root)
{
    current_root() = root;
}

htmlayout::element document_root()
{
    return current_root();
}

void set_text(const wchar_t* text, const char* selector)
{
    // Tested before the lambda builds a std::wstring from the pointer, which must not be null.
    if (!text) return;
    on_first_match("htmlaux::set_text", current_root(), selector,
                   [text](htmlayout::element& he) { he.set_text(text); });
}

namespace {

// Each write restyles the element and what follows it: a value it has already is not
// written again.
void set_display(htmlayout::element& he, const wchar_t* display)
{
    if (he.get_style_attribute("display") != display) he.set_style_attribute("display", display);
}

} // namespace

void show_element(htmlayout::element he)
{
    set_display(he, L"block");
}

void hide_element(htmlayout::element he)
{
    set_display(he, L"none");
}

} // namespace htmlaux
