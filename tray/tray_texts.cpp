/*
 * Looks a text up in the language files first and then among the values the program set; the lock
 * covers only that map, so the language lookup runs outside it.
 */
#include "tray_texts.h"

#include "replay/scope.h"

void tray_texts::set_value(const std::wstring& key, const std::wstring& text)
{
    replay::scope guard(values_lock_);
    program_values_[key] = text;
}

std::wstring tray_texts::program_value(const std::wstring& key) const
{
    replay::scope guard(values_lock_);
    auto found = program_values_.find(key);
    return found == program_values_.end() ? std::wstring() : found->second;
}

std::wstring tray_texts::translate(const std::wstring& key)
{
    std::wstring text = Product::Localization::translate(key);
    return text.empty() ? program_value(key) : text;
}
