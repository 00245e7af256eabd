/*
 * Keeps the languages of a folder by code and answers text lookups from the current one, with
 * English behind it. load() builds the map from file headers and ends in set_language(), which
 * picks the current language or throws when English is needed and absent. translate() asks
 * find_text() and falls back to the key through untranslated(). These methods call each other with
 * lock_ held, so the mutex must let its owning thread lock it again. Tables are read during a
 * lookup, under the same lock, so a first lookup can make other threads wait for the file.
 */
#include "Product/Localization.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "Product/BadLanguage.h"
#include "replay/log.h"
#include "replay/scope.h"
#include "util/strings.h"

namespace Product {

namespace {

// Codes are compared exactly, so a file named "Language_en.xml" does not serve as the fallback.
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
        // INVALID_HANDLE_VALUE is not null, so without the release the holder would pass it to
        // FindClose.
        find.release();
        return names;
    }
    // FindFirstFileW has already filled `data` with the first match, so the name is taken before
    // FindNextFileW overwrites it.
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
    // current_ is not cleared: if set_language() throws below, the previous language stays
    // current, though the map it came from is gone.
    languages_.clear();
    skipped_.clear();
    logged_gaps_.clear();
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    for (const std::wstring& name : list_language_files(base)) {
        try {
            language_ptr language(new Language(base + name));
            // A later file replaces an earlier one with the same code: "Language_DE.v1.xml" and
            // "Language_DE.v2.xml" both give "DE", and the second, sorted last, is kept.
            languages_[language->code()] = language;
        } catch (const BadLanguage& e) {
            // Not a language file: skipped, and told only when its language is asked for.
            skipped_[Language::code_of(name)] = e.message_w();
        }
    }
    // Throws when neither `code` nor English is there, so the messages below are written only once
    // English really has been chosen.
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
    // English's table may have been read for texts the current language lacked.
    for (auto& entry : languages_)
        if (entry.second->loaded()) entry.second->unload();
    // Assigned after the throws above, so a failed change leaves the current language as it was.
    // The chosen language's table was dropped too if it had been read, so its next lookup reads
    // the file again.
    current_ = chosen;
    return found;
}

std::wstring Localization::language_code() const
{
    replay::scope guard(lock_);
    if (!current_) throw BadLanguage(L"No default language is set.");
    return current_->code();
}

// The headers are copies and stay valid after the lock is released, even if load() then replaces
// the languages.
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
    std::wstring text;
    return find_text(key, text) ? text : untranslated(key);
}

bool Localization::find_text(const std::wstring& key, std::wstring& text)
{
    replay::scope guard(lock_);
    if (!current_) throw BadLanguage(L"No default language is set.");
    // An entry with an empty text counts as found, so English is not asked for it. Either find()
    // may have to read its table first, and a BadLanguage from that goes on to the caller.
    if (current_->find(key, text)) return true;
    // When English is itself the current language, it has just been searched, and the gap is left
    // for the caller to report.
    auto english = languages_.find(fallback_code);
    if (english == languages_.end() || english->second == current_ || !english->second->find(key, text))
        return false;
    // A damaged or outdated language file: shown in English rather than blank.
    if (logged_gaps_.insert(current_->code() + L" " + util::to_upper_w(key)).second)
        replay::log_error_w(L"language %s has no text for %s, the English text is used",
                            current_->code().c_str(), util::escape_control_characters_w(key).c_str());
    return true;
}

std::wstring Localization::untranslated(const std::wstring& key)
{
    replay::scope guard(lock_);
    // insert() reports true only for a new element, so a gap is logged once until load() clears
    // the set. The key is upper-cased because lookups ignore case: "ok" and "OK" are one gap.
    if (logged_gaps_.insert(util::to_upper_w(key)).second)
        replay::log_error_w(L"no language has a text for %s, the key is shown",
                            util::escape_control_characters_w(key).c_str());
    return key;
}

} // namespace Product
