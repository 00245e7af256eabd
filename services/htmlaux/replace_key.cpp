/*
 * Looks up the element and the registered "value" behaviour, then lets that behaviour swap the
 * key. A missing element, a missing behaviour or one of another class ends in the same catch, so
 * callers see no exception.
 */
#include "htmlaux/replace_key.h"

#include <stdexcept>

#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"
#include "translator/behavior_value.h"

namespace htmlaux {

void replace_key(const htmlayout::element& root, const char* selector, const std::wstring& key)
{
    try {
        htmlayout::element he = qlhtml::find_element_or_throw(root, "%s", selector);
        auto* value = dynamic_cast<behavior_value*>(htmlayout::behavior::find("value"));
        if (!value) throw std::runtime_error("no \"value\" behaviour is registered");
        value->replace_key(he, key);
    } catch (...) {
        replay::log_exception("htmlaux::replace_key");
    }
}

} // namespace htmlaux
