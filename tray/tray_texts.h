#pragma once
// The tray's texts: the language files plus the program values the tray sets
// ("ProductName", "CompanyName"), which also stand in for keys a language lacks.
// Takes the translator's operation names, so the pop-ups' translator can replace it.
#include <map>
#include <string>

#include "Product/Localization.h"
#include "replay/mutex.h"

class tray_texts : public Product::Localization {
public:
    void set_value(const std::wstring& key, const std::wstring& text);
    // Empty when the program never set the key.
    std::wstring program_value(const std::wstring& key) const;
    // The current language's text, else the program value of the key.
    std::wstring translate(const std::wstring& key);

private:
    mutable replay::mutex values_lock_;
    std::map<std::wstring, std::wstring> program_values_;
};
