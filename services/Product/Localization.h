#pragma once
// The languages of one folder and the current one. Every operation holds the
// object's lock for its whole length, the lazy reading of a table included.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Product/Language.h"
#include "replay/mutex.h"
#include "replay/reference_counting.h"

namespace Product {

class Localization {
public:
    Localization() = default;
    virtual ~Localization() = default;
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // Maps every readable "Language_*.xml" of `folder` by its code (files that
    // are not language files are skipped, and why is kept), then set_language(code).
    // Falling back from a requested code to English is logged with its reason.
    bool load(const std::wstring& folder, const std::wstring& code);
    // True when `code` (compared exactly) was found; false when English was
    // taken instead, also for an empty code. Throws when there is no English,
    // naming the English file and its fault when one was skipped.
    bool set_language(const std::wstring& code);

    std::wstring language_code() const;
    // Headers of every mapped language, ordered by code.
    std::vector<Language::Header> languages() const;
    // The text of `key` in the current language; English's when the current language
    // lacks the key, the key itself when English lacks it too (each gap logged once).
    std::wstring translate(const std::wstring& key);
    // The current language's text of `key`, else English's (that gap logged once);
    // false when neither has the key (for a caller with a text of its own to show).
    bool find_text(const std::wstring& key, std::wstring& text);

protected:
    // Logs once that no language has `key`; returns the key, the text shown instead.
    std::wstring untranslated(const std::wstring& key);

private:
    using language_ptr = replay::reference_counting::strong_ptr<Language>;

    mutable replay::mutex lock_;
    std::map<std::wstring, language_ptr> languages_;
    // Why the files that were skipped were, by the code of their file name.
    std::map<std::wstring, std::wstring> skipped_;
    language_ptr current_;
    // Gaps already logged: "<code> <key>" for a key English filled in, the key alone
    // for one that no language has.
    std::set<std::wstring> logged_gaps_;
};

} // namespace Product
