/*
 * Undoes edits that would leave a numeric text field invalid. The work is done in the base class:
 * the event before an edit stores the field's text if it is valid, and the event after it checks
 * the new text and writes the stored one back if the check fails. The derived classes supply only
 * a behaviour name and limits. The stored text starts out empty, so a rejected edit clears the
 * field when nothing valid was stored before.
 */
#include "kst/behavior_number_filters.h"

#include <cwchar>

namespace kst {
namespace {

// Digits of the classic locale only; true for an empty text.
bool all_digits(const std::wstring& text)
{
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

} // namespace

behavior_number_filter::behavior_number_filter(const char* name, limits rules)
    : behavior(name, QLH_HANDLE_BEHAVIOR_EVENT), rules_(rules)
{}

// For the port, 70000 has five digits but exceeds 65535 and fails, while 00080 passes as 80.
bool behavior_number_filter::valid(const std::wstring& text) const
{
    // Short enough to read without overflow before the value is compared.
    return text.size() <= rules_.max_length && all_digits(text) &&
           std::wcstol(text.c_str(), nullptr, 10) <= rules_.largest;
}

bool behavior_number_filter::handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params)
{
    if (!(params.cmd & QLH_SINKING)) {
        try {
            htmlayout::element field = he;
            const unsigned code = QLH_EVENT_CODE(params.cmd);
            if (code == QLH_EDIT_VALUE_CHANGING) {
                const std::wstring text = field.text();
                if (valid(text)) last_good_text = text;
            } else if (code == QLH_EDIT_VALUE_CHANGED) {
                const std::wstring text = field.text();
                if (!valid(text) && (!rules_.keep_selection || text != last_good_text)) {
                    if (rules_.keep_selection) {
                        // Read before set_text and put back after it, because replacing the text
                        // can move the caret.
                        unsigned start = 0, end = 0;
                        field.get_selection(start, end);
                        field.set_text(last_good_text);
                        field.set_selection(start, end);
                    } else {
                        field.set_text(last_good_text);
                    }
                }
            }
        } catch (...) {
            // A field that cannot be read or set keeps what the user typed.
        }
    }
    return behavior::handle_event(he, params);
}

behavior_proxy_port::behavior_proxy_port() : behavior_number_filter("proxy-port", {5, 65535, true}) {}

// With 2 in the field, typing 4 gives 24, which is above 23, so 2 comes back.
behavior_hours::behavior_hours() : behavior_number_filter("hours", {2, 23, false}) {}

behavior_minutes::behavior_minutes() : behavior_number_filter("minutes", {2, 59, false}) {}

} // namespace kst
