/*
 * Reads a language file line by line with plain string searches, not an XML parser. Constructing a
 * Language runs read_header(), which takes the code from the file name and both names from the
 * file, and stops reading once it has them. The string table is read by load() when find() first
 * needs it and is dropped by unload(), so the file must still be there at that later time. Table
 * keys are upper-cased both when stored and when sought. A Language has no lock of its own;
 * Localization calls it with its lock held.
 */
#include "Product/Language.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "Product/BadLanguage.h"
#include "replay/unicode.h"
#include "util/strings.h"

namespace Product {

namespace {

const char entry_open[] = "<string id=";
const char entry_close[] = "</string>";
// The terminating null is not counted: sizeof(entry_open) is 12, the length 11.
const size_t entry_open_length = sizeof(entry_open) - 1;
const size_t entry_close_length = sizeof(entry_close) - 1;

struct file_closer {
    void operator()(FILE* file) const { std::fclose(file); }
};
using file_holder = std::unique_ptr<FILE, file_closer>;

// Reads a text file line by line; the line end ("\n" or "\r\n") is not part of a line.
class line_reader {
public:
    explicit line_reader(const std::wstring& path) : file_(_wfopen(path.c_str(), L"rb")) {}
    bool is_open() const { return file_ != nullptr; }

    // A last line without a line end is still returned; false means that no byte was left.
    // "a\r\n\nb" gives "a", "", "b" and then false.
    bool next(std::string& line)
    {
        line.clear();
        // An int, because a char could not tell the byte 0xFF from EOF.
        int c;
        bool any = false;
        while ((c = std::fgetc(file_.get())) != EOF) {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!any) return false;
        // The file is opened in binary mode, so the "\r" of a "\r\n" arrives here untranslated.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

private:
    file_holder file_;
};

std::wstring from_utf8(const std::string& text)
{
    return replay::unicode::to_wide(text, CP_UTF8);
}

// The value of a one-line header entry, or false when the line does not hold it.
bool header_value(const std::string& line, const std::string& opening_tag, std::string& value)
{
    size_t start = line.find(opening_tag);
    if (start == std::string::npos) return false;
    start += opening_tag.size();
    size_t end = line.find(entry_close, start);
    if (end == std::string::npos) return false;
    value = line.substr(start, end - start);
    return true;
}

} // namespace

Language::Language(const std::wstring& path) : path_(path)
{
    if (path_.empty()) throw BadLanguage(L"Empty Language file name.");
    read_header();
}

// Cutting off the folders first keeps a "_" in a folder name out of the search.
// "C:\lang\Language_PT_BR.xml" gives "PT_BR"; "Language_.xml" gives an empty code, which
// read_header() rejects.
std::wstring Language::code_of(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t underscore = name.find(L'_');
    const std::wstring code = underscore == std::wstring::npos ? name : name.substr(underscore + 1);
    return code.substr(0, code.find(L'.'));
}

void Language::read_header()
{
    const std::wstring code = code_of(path_);
    if (code.empty()) throw BadLanguage(L"Bad language file name: %s", path_.c_str());

    line_reader reader(path_);
    if (!reader.is_open()) throw unparsable(L"it cannot be opened");

    // The closing quote and bracket belong to the searched tag, so the first
    // search cannot match the English-name entry.
    static const std::string name_tag = "<string id=\"File_Languagename\">";
    static const std::string english_tag = "<string id=\"File_Languagename_EN\">";
    std::string line, own, english;
    bool have_own = false, have_english = false;
    while (!(have_own && have_english) && reader.next(line)) {
        // The first one-line match of each tag counts. Both searches run on each line, so the
        // entries may come in either order or share a line.
        if (!have_own) have_own = header_value(line, name_tag, own);
        if (!have_english) have_english = header_value(line, english_tag, english);
    }
    if (!have_own) throw unparsable(L"no one-line \"File_Languagename\" entry");
    if (!have_english) throw unparsable(L"no one-line \"File_Languagename_EN\" entry");

    // Entities such as &amp; stay undecoded in the header names; find() decodes table texts only.
    // A conversion error becomes BadLanguage, the type Localization::load() catches to skip a
    // file.
    try {
        header_.name = from_utf8(own);
        header_.english_name = from_utf8(english);
    } catch (const replay::unicode::generic&) {
        throw unparsable(L"a language name is not UTF-8");
    }
    header_.code = code;
}

// Fills a local table and swaps it in at the end, so a failure leaves table_ and loaded_ as they
// were and the next lookup tries the file again. `open` is true from an entry's first line until
// the line with its closing tag; an entry still open at the end of the file is not stored. At most
// one entry is taken from a line.
void Language::load()
{
    line_reader reader(path_);
    if (!reader.is_open()) throw unparsable(L"it cannot be opened");

    std::map<std::wstring, std::wstring> table;
    unsigned line_number = 0;
    try {
        std::string line, key, value;
        bool open = false;
        // The last of several entries with one key wins, keys that differ only in letter case
        // included.
        auto store = [&] { table[util::to_upper_w(from_utf8(key))] = from_utf8(value); };
        while (reader.next(line)) {
            ++line_number;
            if (open) {
                // Lines are joined with a bare "\n", whatever line end the file uses: "one"
                // followed by "two</string>" is stored as "one\ntwo".
                value += '\n';
                const size_t end = line.find(entry_close);
                if (end == std::string::npos) {
                    value += line;
                    continue;
                }
                value.append(line, 0, end);
                open = false;
                store();
                continue;
            }
            const size_t start = line.find(entry_open);
            if (start == std::string::npos) continue;
            // The opening quote is skipped whatever it is; the key runs to the
            // next quote that is followed by '>'.
            const size_t key_begin = start + entry_open_length + 1;
            // For <string id="OK">Yes</string>, key_begin is 12 and key_end 14, so the key is
            // "OK"; the value runs from 16 up to 19. A line that stops right after "id=" puts
            // key_begin one past its size and counts as torn.
            const size_t key_end = key_begin <= line.size() ? line.find("\">", key_begin) : std::string::npos;
            if (key_end == std::string::npos) continue; // a torn entry: nothing to take from this line
            key = line.substr(key_begin, key_end - key_begin);
            const size_t value_begin = key_end + 2;
            const size_t end = line.find(entry_close, value_begin);
            if (end == std::string::npos) {
                value = line.substr(value_begin);
                open = true;
                continue;
            }
            value = line.substr(value_begin, end - value_begin);
            store();
        }
    } catch (const replay::unicode::generic&) {
        // Texts are converted when their entry closes, so the number is that of the closing line,
        // counted from 1.
        throw unparsable(L"the entry ending on line " + std::to_wstring(line_number) + L" is not UTF-8");
    }
    table_.swap(table);
    loaded_ = true;
}

BadLanguage Language::unparsable(const std::wstring& reason) const
{
    return BadLanguage(L"Unable to parse language file %s: %s", path_.c_str(), reason.c_str());
}

std::wstring Language::lookup(const std::wstring& key)
{
    std::wstring text;
    find(key, text);
    return text;
}

bool Language::find(const std::wstring& key, std::wstring& text)
{
    // The first lookup after construction or unload() can therefore throw BadLanguage, although
    // the header was read without trouble.
    if (!loaded_) load();
    auto found = table_.find(util::to_upper_w(key));
    if (found == table_.end()) return false;
    // Decoding works on the caller's copy; the table keeps the text as the file has it.
    text = found->second;
    util::replace_all_w(text, L"&lt;", L"<");
    util::replace_all_w(text, L"&gt;", L">");
    util::replace_all_w(text, L"&amp;", L"&");
    util::replace_all_w(text, L"&quot;", L"\"");
    return true;
}

void Language::unload()
{
    table_.clear();
    loaded_ = false;
}

} // namespace Product
