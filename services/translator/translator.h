#pragma once
// Texts of the pages by key in the current language, with program values (texts the
// program sets at run time, such as "ProductName"), placeholders and line-break rules
// that turn plain text into HTML. As the "value" behaviour of its window it re-renders
// the elements concerned when a program value or the language changes.
//
// Texts are HTML. Program values and parameters are inserted as they stand, so a value
// that comes from outside the product (a file name, an infection name, a mail
// attachment name) must go through escape_html before it is set, or it could add
// markup to the page.
//
// GUI thread only: each process builds its own translator on the thread of its window.
#include <map>
#include <set>
#include <string>

#include "Product/Localization.h"
#include "translator/behavior_value.h"

class translator : public behavior_value, public Product::Localization {
public:
    // Parameters of one text: name ("%1", or a name written between two bars) to value.
    using parameter_map = std::map<std::wstring, std::wstring>;

    translator() = default;

    // The text of `key` (the program value when the language has none, the key itself
    // when there is neither), with line breaks as HTML and its placeholders expanded.
    // Throws Product::BadLanguage without a current language.
    std::wstring translate(const std::wstring& key);
    // translate as UTF-8.
    std::string get_value(const std::wstring& key) override;

    // Sets a program value and re-renders the elements of `key` and of every text that
    // referenced it between two bars.
    void set_value(const std::wstring& key, const std::wstring& text);
    // Empty when none.
    std::wstring program_value(const std::wstring& key) const;
    // The parameter `name` of the text `text_key` when set, otherwise the program value
    // of `name`.
    std::wstring parameter_value(const std::wstring& text_key, const std::wstring& name) const;

    // Parameters per text key: the owner writes a value, then calls refresh(text key).
    std::map<std::wstring, parameter_map>& parameters() { return parameters_; }

    // The text with & < > " ' written as character references, to show as text.
    static std::wstring escape_html(const std::wstring& text);
    // Every occurrence of `from`, in any letter case, replaced; the search goes on after
    // each inserted text.
    static void replace_all(std::wstring& text, const std::wstring& from, const std::wstring& to);

private:
    void expand_references(const std::wstring& key, std::wstring& text);
    void expand_parameters(const std::wstring& key, std::wstring& text) const;

    std::map<std::wstring, std::wstring> program_values_;
    std::map<std::wstring, parameter_map> parameters_;
    // Placeholder name to the text keys whose text named it between two bars.
    std::map<std::wstring, std::set<std::wstring>> references_;
};
