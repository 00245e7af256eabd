#pragma once
// One language file "Language_<code>.xml". The file looks like XML but is read
// line by line: each entry is <string id="KEY">text</string>, and a text may run
// over several lines. The header (code and names) is read when the object is
// made; the string table only on the first lookup.
#include <map>
#include <string>

#include "replay/reference_counting.h"

namespace Product {

class BadLanguage;

class Language final : public replay::reference_counting::base<Language> {
public:
    struct Header {
        std::wstring code;
        std::wstring name;         // the language's own name (File_Languagename)
        std::wstring english_name; // File_Languagename_EN
    };

    // Throws BadLanguage for an empty path, a file name without a code, a file
    // that cannot be opened or one without both header entries; the text names the
    // file and what is wrong with it.
    explicit Language(const std::wstring& path);
    ~Language() = default;

    // The code a file name gives: after its first "_", up to the next "."; empty when
    // there is none.
    static std::wstring code_of(const std::wstring& path);

    const std::wstring& path() const { return path_; }
    const Header& header() const { return header_; }
    const std::wstring& code() const { return header_.code; }
    const std::wstring& display_name() const { return header_.name; }
    const std::wstring& english_name() const { return header_.english_name; }

    // The text of `key` (any letter case), with &lt; &gt; &amp; &quot; decoded;
    // empty when the file has no such entry. Reads the table on first use.
    std::wstring lookup(const std::wstring& key);
    // As lookup; false (and `text` untouched) when the file has no such entry.
    bool find(const std::wstring& key, std::wstring& text);
    // Drops the table; the next lookup reads the file again.
    void unload();
    bool loaded() const { return loaded_; }

private:
    void read_header();
    // "Unable to parse language file <path>: <reason>".
    BadLanguage unparsable(const std::wstring& reason) const;
    void load();

    std::wstring path_;
    Header header_;
    std::map<std::wstring, std::wstring> table_;
    bool loaded_ = false;
};

} // namespace Product
