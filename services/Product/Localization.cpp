#include "Product/Localization.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "Product/BadLanguage.h"
#include "replay/log.h"
#include "replay/scope.h"

namespace Product {

namespace {

const wchar_t fallback_code[] = L"EN";

struct find_closer {
    void operator()(HANDLE handle) const { FindClose(handle); }
};
using find_holder = std::unique_ptr<void, find_closer>;

// Names of the files (not folders) matching the language-file pattern, sorted
// so that the winner of two files with one code does not depend on the file system.
std::vector<std::wstring> list_language_files(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    find_holder find(FindFirstFileW((folder + L"Language_*.xml").c_str(), &data));
    if (find.get() == INVALID_HANDLE_VALUE) {
        find.release();
        return names;
    }
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (FindNextFileW(find.get(), &data));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool Localization::load(const std::wstring& folder, const std::wstring& code)
{
    replay::scope guard(lock_);
    languages_.clear();
    skipped_.clear();
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    for (const std::wstring& name : list_language_files(base)) {
        try {
            language_ptr language(new Language(base + name));
            languages_[language->code()] = language;
        } catch (const BadLanguage& e) {
            // Not a language file: skipped, and told only when its language is asked for.
            skipped_[Language::code_of(name)] = e.message_w();
        }
    }
    const bool found = set_language(code);
    if (!found && !code.empty()) {
        auto skipped = skipped_.find(code);
        if (skipped != skipped_.end())
            replay::log_error_w(L"language %s cannot be used, English is used instead: %s", code.c_str(),
                                skipped->second.c_str());
        else
            replay::log_info_w(L"no language file for %s in %s, English is used instead", code.c_str(),
                               base.c_str());
    }
    return found;
}

bool Localization::set_language(const std::wstring& code)
{
    replay::scope guard(lock_);
    language_ptr chosen;
    bool found = false;
    // An empty code (a fresh install has none yet) falls back to English like an unknown one.
    if (!code.empty()) {
        auto it = languages_.find(code);
        if (it != languages_.end()) {
            chosen = it->second;
            found = true;
        }
    }
    if (!found) {
        auto it = languages_.find(fallback_code);
        if (it == languages_.end()) {
            auto skipped = skipped_.find(fallback_code);
            if (skipped == skipped_.end()) throw BadLanguage(L"No EN language file");
            throw BadLanguage(L"No EN language file: %s", skipped->second.c_str());
        }
        chosen = it->second;
    }
    if (current_) current_->unload();
    current_ = chosen;
    return found;
}

std::wstring Localization::language_code() const
{
    replay::scope guard(lock_);
    if (!current_) throw BadLanguage(L"No default language is set.");
    return current_->code();
}

std::vector<Language::Header> Localization::languages() const
{
    replay::scope guard(lock_);
    std::vector<Language::Header> headers;
    headers.reserve(languages_.size());
    for (const auto& entry : languages_) headers.push_back(entry.second->header());
    return headers;
}

std::wstring Localization::translate(const std::wstring& key)
{
    replay::scope guard(lock_);
    if (!current_) throw BadLanguage(L"No default language is set.");
    return current_->lookup(key);
}

} // namespace Product
