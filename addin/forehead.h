#pragma once
// The warning banner put at the top of each plain-text and HTML body part of a mail whose
// infected attachments were removed: which attachments went and which threat each
// carried, then a paragraph about the product. Two text sets: the language current when
// the object is built and English, each falling back to built-in texts. A part that begins
// with the very banner it would get gets no second one; nothing else the sender writes
// keeps a banner out. Names from the mail are shown as text only. One object per process,
// built on first use; Outlook's thread.
#include <string>
#include <vector>

#include "Product/Localization.h"

class forehead {
public:
    struct text_set {
        std::wstring title;        // plain text
        std::wstring html_title;   // the title in a bold span
        std::wstring infected_by;  // between a file name and its threat
        std::wstring second_plain; // the paragraph about the product
        std::wstring second_html;
    };

    // The product family's web site, in the built-in paragraph about the product.
    static constexpr const wchar_t* family_web_site = L"http://www.example.com";
    // Marks an HTML part that has its banner.
    static constexpr const wchar_t* marker = L"<!-- Corvane Signature -->";

    // Texts of the localisation's current language, then of English (the localisation is
    // switched to "EN" and back). Errors of the lookups pass on.
    forehead(Product::Localization& localization, const std::wstring& display_name);

    // The process's object over the add-in's localisation and display name, built on the
    // first call under a process-wide lock; when building fails the error passes on and the
    // next call tries again.
    static forehead& instance();
    // Destroys the process's object (the filter's end); the next use builds it again.
    static void destroy();

    // The MIME text with the banner in the translated texts or, when that gives nothing,
    // in English (then `translated` is false). Empty for a mail that may not be changed.
    // `names` and `threats` run in parallel: one entry per removed attachment.
    std::string add(const std::string& text, const std::vector<std::wstring>& names,
                    const std::vector<std::wstring>& threats, bool& translated) const;
    // The MIME text with the banner in each body part that lacked it; every other part as it
    // was. The text as it was when no part took a banner; empty for a signed mail, a news
    // post, a mail over a bound of the MIME model or after an error (logged). In a part
    // whose charset cannot hold a character, HTML gets a character reference and plain text
    // a "?" when the character is in a name; a character of the texts throws (the caller
    // then tries English).
    std::string insert(const std::string& text, const text_set& texts, const std::vector<std::wstring>& names,
                       const std::vector<std::wstring>& threats) const;
    // The banner for a body of that content type ("text/plain" or "text/html"); empty when
    // the type is another (logged). Names and threats shown as text (as_text; HTML escaped).
    std::wstring build_banner(const std::string& content_type, const text_set& texts,
                              const std::vector<std::wstring>& names,
                              const std::vector<std::wstring>& threats) const;

    // A name from a mail shown as text only: control characters (line breaks among them),
    // line and paragraph separators and bidirectional controls become U+FFFD.
    static std::wstring as_text(const std::wstring& name);

    const text_set& translated_texts() const { return translated_; }
    const text_set& english_texts() const { return english_; }

private:
    text_set translated_;
    text_set english_;
};
