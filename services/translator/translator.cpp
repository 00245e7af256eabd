/*
 * Turns a key into finished HTML and keeps the page in step with program values. A text comes from
 * the language, else from the program values, else from the key itself; then line breaks, bar
 * references and percent placeholders are handled in that order. Expanding a reference also
 * records which text named it, and set_value uses that record to render the texts concerned
 * through the base class.
 */
#include "translator/translator.h"

#include <windows.h>

#include <vector>

#include "replay/log.h"
#include "replay/unicode.h"
#include "util/strings.h"

namespace {

// The caller must make sure that enough characters remain from this position, as no length is
// checked here.
bool matches_at(const std::wstring& text, size_t at, const std::wstring& what)
{
    return CompareStringOrdinal(text.data() + at, static_cast<int>(what.size()), what.data(),
                                static_cast<int>(what.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

std::wstring translator::translate(const std::wstring& key)
{
    std::wstring text;
    const bool found = find_text(util::to_upper_w(key), text);
    // An empty language text also gives way to a program value. The found flag then tells a text
    // that is really empty from a missing one, and only the latter shows its key.
    if (text.empty()) {
        auto value = program_values_.find(key);
        if (value != program_values_.end())
            text = value->second;
        else if (!found)
            text = untranslated(key);
    }
    if (text.empty()) return text;
    // Must run before the next rule, which puts a break between the line end and the dash, so this
    // pattern would no longer match.
    replace_all(text, L"\n-", L"\n&nbsp;-");
    replace_all(text, L"\n", L"\n<br />");
    // Must run before the references are expanded, or br would be taken for the name of a value.
    replace_all(text, L"|br|", L"<br />");
    expand_references(key, text);
    expand_parameters(key, text);
    return text;
}

std::string translator::get_value(const std::wstring& key)
{
    return replay::unicode::to_multibyte(translate(key), CP_UTF8, false);
}

void translator::set_value(const std::wstring& key, const std::wstring& text)
{
    program_values_[key] = text;
    refresh(key);
    auto found = references_.find(key);
    if (found == references_.end()) return;
    // Rendering records references again: work on a copy.
    std::vector<std::wstring> text_keys(found->second.begin(), found->second.end());
    for (const auto& text_key : text_keys) render(text_key);
}

std::wstring translator::program_value(const std::wstring& key) const
{
    auto found = program_values_.find(key);
    return found == program_values_.end() ? std::wstring() : found->second;
}

std::wstring translator::parameter_value(const std::wstring& text_key, const std::wstring& name) const
{
    auto text = parameters_.find(text_key);
    if (text != parameters_.end()) {
        auto value = text->second.find(name);
        if (value != text->second.end()) return value->second;
    }
    return program_value(name);
}

std::wstring translator::escape_html(const std::wstring& text)
{
    return util::escape_html_w(text);
}

void translator::replace_all(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    if (from.empty()) return;
    size_t at = 0;
    while (at + from.size() <= text.size()) {
        if (matches_at(text, at, from)) {
            text.replace(at, from.size(), to);
            at += to.size();
        } else {
            ++at;
        }
    }
}

void translator::expand_references(const std::wstring& key, std::wstring& text)
{
    size_t open = text.find(L'|');
    while (open != std::wstring::npos) {
        size_t close = text.find(L'|', open + 1);
        if (close == std::wstring::npos) {
            replay::log_error_w(L"translator: no matching '|' in the following content:\n%s", text.c_str());
            return;
        }
        std::wstring name = text.substr(open + 1, close - open - 1);
        // Recorded even when no value exists yet, so that a later set_value finds the texts
        // waiting for it.
        if (!name.empty()) references_[name].insert(key);
        std::wstring value = parameter_value(key, name);
        size_t next = close + 1;
        if (!value.empty()) {
            text.replace(open, close - open + 1, value);
            next = open + value.size();
        }
        open = text.find(L'|', next);
    }
}

void translator::expand_parameters(const std::wstring& key, std::wstring& text) const
{
    if (text.empty()) return;
    unsigned n = 0;
    size_t at = text.find(L'%');
    while (at != std::wstring::npos && at + 1 < text.size()) {
        wchar_t kind = text[at + 1];
        size_t next = at + 2;
        if (kind == L'%') {
            text.erase(at, 1);
            next = at + 1;
        } else if (kind == L's' || kind == L'd') {
            // The number rises even when no value is found, so in "%s of %d" the second
            // placeholder is %2 whether or not %1 is set.
            std::wstring value = parameter_value(key, L"%" + std::to_wstring(++n));
            if (!value.empty()) {
                text.replace(at, 2, value);
                next = at + value.size();
            }
        }
        at = text.find(L'%', next);
    }
}
