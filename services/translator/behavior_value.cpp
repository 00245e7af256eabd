/*
 * Keeps a map from each key to the elements that show it and writes the key's text into them.
 * Attaching registers and renders an element, detaching takes it out, and replace_key moves it
 * between keys. Later changes arrive through refresh and render, which fetch a text once per key
 * from the derived class's get_value.
 */
#include "translator/behavior_value.h"

#include <algorithm>

namespace {

bool remove_from(std::vector<htmlayout::element>& elements, const htmlayout::element& he)
{
    auto found = std::find(elements.begin(), elements.end(), he);
    if (found == elements.end()) return false;
    elements.erase(found);
    return true;
}

void show(htmlayout::element& he, const std::string& text)
{
    if (text.empty())
        he.set_text(std::wstring());
    else
        he.set_html(text);
}

} // namespace

// No event group: the kit attaches it by name and it only sees attach and detach.
behavior_value::behavior_value() : behavior("value", 0) {}

void behavior_value::attached(const htmlayout::element& he)
{
    try {
        std::wstring key = he.get_attribute("key");
        htmlayout::element parent = he.parent();
        if (parent && parent.get_attribute("role") == L"overflow-tooltip") return;
        if (key.empty()) return;
        // Registered before the text is fetched: if get_value throws, the element is already in
        // the map and the next refresh can render it.
        add(key, he);
        std::string text = get_value(key);
        // An empty text leaves the page's own content standing here, whereas show empties the
        // element.
        if (!text.empty()) htmlayout::element(he).set_html(text);
    } catch (...) {
        // A text that cannot be had now comes with the next refresh.
    }
}

void behavior_value::detached(const htmlayout::element& he)
{
    try {
        remove(he.get_attribute("key"), he);
    } catch (...) {
    }
}

void behavior_value::replace_key(htmlayout::element he, const std::wstring& new_key)
{
    // The old key is read from the attribute, so this must come before the attribute is
    // overwritten.
    remove(he.get_attribute("key"), he);
    if (!new_key.empty()) add(new_key, he);
    he.set_attribute("key", new_key);
    show(he, new_key.empty() ? std::string() : get_value(new_key));
}

void behavior_value::refresh(const std::wstring& key)
{
    if (!key.empty()) {
        render(key);
        return;
    }
    // The keys are copied first because rendering may attach or detach elements and so change the
    // map being walked.
    std::vector<std::wstring> all;
    for (const auto& entry : keys_) all.push_back(entry.first);
    for (const auto& k : all) render(k);
}

void behavior_value::render(const std::wstring& key)
{
    auto found = keys_.find(key);
    if (found == keys_.end()) return;
    // Rendering may attach or detach elements: work on a copy of the set.
    std::vector<htmlayout::element> elements = found->second;
    std::string text = get_value(key);
    for (auto& he : elements) show(he, text);
}

void behavior_value::add(const std::wstring& key, const htmlayout::element& he)
{
    auto& elements = keys_[key];
    if (std::find(elements.begin(), elements.end(), he) == elements.end()) elements.push_back(he);
}

void behavior_value::remove(const std::wstring& key, const htmlayout::element& he)
{
    auto found = keys_.find(key);
    if (found != keys_.end() && remove_from(found->second, he)) {
        if (found->second.empty()) keys_.erase(found);
        return;
    }
    // Reached when the attribute no longer names the key the element was registered under, for
    // example after the page changed it.
    for (auto it = keys_.begin(); it != keys_.end();) {
        remove_from(it->second, he);
        it = it->second.empty() ? keys_.erase(it) : std::next(it);
    }
}
