/*
 * Turns the text of a mail header into wide strings and back. A header with parameters is read in
 * layers: the text is cut into tokens, the tokens into a value and byte parameters, RFC 2231
 * sections are joined, and only then are RFC 2047 words decoded, so a delimiter that decoding
 * brings out splits nothing. Writing produces an encoded word only for text that cannot stand as
 * plain ASCII. The value classes share charset_: decoding an encoded word sets it and encoding
 * uses it, so a header that is parsed, changed and written goes out in the charset of the last
 * such word read.
 */
#include "replay/internet/message2_header_type.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "replay/coding/translate.h"
#include "replay/unicode.h"
#include "replay/unicode_charset.h"

namespace replay {
namespace internet {
namespace {

namespace translate = coding::translate;

using param_list = std::vector<std::pair<std::string, std::wstring>>;

// Written as it is: printable ASCII and tabs; inside quotes neither a quote nor a backslash.
bool stands_as_it_is(const std::wstring& text, bool quoted)
{
    // A line break fails this test, so a value holding one goes out as an encoded word. Inside
    // quotes a quote or backslash fails too, because tokenize_header_value knows no escapes there
    // and would end the value at the first quote. Empty text passes.
    return std::all_of(text.begin(), text.end(), [quoted](wchar_t c) {
        return ((c >= 32 && c < 127) || c == L'\t') && !(quoted && (c == L'"' || c == L'\\'));
    });
}

// A blank must not stay in an encoded word: decode_header_text cuts its text at spaces and would
// see two broken halves.
std::string q_encoded(const std::string& bytes)
{
    std::string text = translate::quoted_escape(bytes);
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

// Returns a view into the caller's characters, which must outlive it; text of blanks alone gives
// an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// RFC 2231 3: "%" and two hexadecimal digits are a byte.
std::string percent_decoded(std::string_view text)
{
    const translate::table& digits = translate::hex_table();
    std::string bytes;
    for (size_t at = 0; at < text.size(); ++at) {
        // The cast to unsigned char keeps bytes above 127 from becoming negative indexes. With
        // fewer than two characters left the digits are not looked up at all; a "%" without two
        // valid digits is then copied as it stands, so "50%" stays "50%".
        const unsigned char high =
            at + 2 < text.size() ? digits[static_cast<unsigned char>(text[at + 1])] : 0;
        const unsigned char low = at + 2 < text.size() ? digits[static_cast<unsigned char>(text[at + 2])] : 0;
        if (text[at] == '%' && at + 2 < text.size() && high != translate::invalid &&
            low != translate::invalid) {
            bytes.push_back(static_cast<char>((high << 4) | low));
            at += 2;
        } else {
            bytes.push_back(text[at]);
        }
    }
    return bytes;
}

// An RFC 2231 name: "name*" (one extended value), "name*N" or "name*N*" (section N).
struct section {
    std::string base;
    int number = -1; // -1: not sectioned
    bool extended = false;
};

// Fills `found` from a parameter name. On false, `found` may already hold a base, so callers must
// go by the result and not by the fields. "name*0*" gives base "name", number 0, extended;
// "name*1" gives number 1, not extended; "name*" gives -1, extended.
bool read_section(const std::string& name, section& found)
{
    const size_t star = name.find('*');
    if (star == std::string::npos || star == 0) return false;
    found.base = name.substr(0, star);
    std::string_view rest = std::string_view(name).substr(star + 1);
    found.extended = rest.empty() || rest.back() == '*';
    if (!rest.empty() && rest.back() == '*') rest.remove_suffix(1);
    // Tells "name*" from "name**": both leave nothing here, but only in the first is the star the
    // last character of the name.
    if (rest.empty()) return star + 1 == name.size();
    // At most four digits, so std::stoi below can neither overflow nor throw.
    if (rest.size() > 4 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    found.number = std::stoi(std::string(rest));
    return true;
}

// Sections of one name joined in their order (from 0 up to the first missing one); an
// extended value's "charset'language'" prefix gives the charset. The joined value takes the
// place of a plain parameter of the same name, or else of its first section.
void join_extended_parameters(std::vector<message2::header_type::parameter>& parameters)
{
    using parameter = message2::header_type::parameter;
    std::vector<parameter> joined;
    std::vector<std::string> done;
    for (size_t i = 0; i < parameters.size(); ++i) {
        section first;
        if (!read_section(parameters[i].name, first)) continue;
        // The first section met of a name gathers all the others, so later ones of the same name
        // are passed over here; otherwise each section would yield a joined value of its own.
        if (std::any_of(done.begin(), done.end(),
                        [&](const std::string& d) { return same_name(d, first.base); }))
            continue;
        done.push_back(first.base);
        parameter value;
        value.name = first.base;
        value.extended = true;
        // Points into `parameters`, which therefore must not change until the joining loop is
        // over.
        std::vector<std::pair<int, const parameter*>> sections;
        for (const parameter& p : parameters) {
            section s;
            if (read_section(p.name, s) && same_name(s.base, first.base)) sections.emplace_back(s.number, &p);
        }
        // Sections may come in any order in the header; sorting by number lets the loop below find
        // a gap by counting.
        std::sort(sections.begin(), sections.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // A "name*" has number -1, sorts to the front and is then taken alone, even when numbered
        // sections of the same name exist.
        int expected = sections.front().first < 0 ? -1 : 0;
        for (const auto& entry : sections) {
            if (entry.first != expected) break;
            section s;
            read_section(entry.second->name, s);
            std::string_view bytes = entry.second->bytes;
            // Only the first piece carries the prefix; an apostrophe in a later section is part of
            // the text. For "utf-8'en'%41" the apostrophes are at 5 and 8, so the charset is
            // "utf-8" and "%41" remains, which decodes to "A". Without a second apostrophe the
            // bytes stay whole.
            if (s.extended && entry.first <= 0) {
                const size_t charset_end = bytes.find('\'');
                const size_t language_end =
                    charset_end == std::string_view::npos ? charset_end : bytes.find('\'', charset_end + 1);
                if (language_end != std::string_view::npos) {
                    value.charset = std::string(bytes.substr(0, charset_end));
                    bytes.remove_prefix(language_end + 1);
                }
            }
            // Each section is decoded by its own trailing star: "%41" in "name*1" stays three
            // characters, in "name*1*" it becomes one byte.
            value.bytes += s.extended ? percent_decoded(bytes) : std::string(bytes);
            if (expected < 0) break;
            ++expected;
        }
        joined.push_back(std::move(value));
    }
    if (joined.empty()) return;
    // A section takes the place of a plain parameter of its name only when there is none.
    std::vector<bool> placed(joined.size(), false);
    // plain[j] tells that joined[j] also has a parameter without a star, whose place it then
    // takes. This has to be known for the whole list before the result is built, since the plain
    // one may come after the sections.
    std::vector<bool> plain(joined.size(), false);
    const auto joined_index = [&joined](const std::string& name) {
        for (size_t j = 0; j < joined.size(); ++j)
            if (same_name(joined[j].name, name)) return j;
        return joined.size();
    };
    for (const parameter& p : parameters) {
        section s;
        const size_t j = joined_index(p.name);
        if (!read_section(p.name, s) && j < joined.size()) plain[j] = true;
    }
    std::vector<parameter> result;
    // For name=x, name*0=y, name*1=z the joined "yz" goes where name=x was and both sections are
    // dropped; without name=x it goes where name*0 was. `placed` keeps a repeated plain name from
    // bringing the value in twice.
    for (parameter& p : parameters) {
        section s;
        const bool sectioned = read_section(p.name, s);
        const size_t j = joined_index(sectioned ? s.base : p.name);
        if (j == joined.size()) {
            result.push_back(std::move(p));
        } else if (!placed[j] && sectioned != plain[j]) {
            placed[j] = true;
            result.push_back(joined[j]);
        }
    }
    parameters = std::move(result);
}

} // namespace

unsigned int codepage_of_charset(const std::string& charset)
{
    // -1 (unknown names and ASCII) is replay::unicode::one_byte_per_character.
    return static_cast<unsigned int>(unicode::charset_to_codepage(charset));
}

// Folds ASCII letters only and so does not depend on the locale; other bytes must match exactly.
bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A single pass with two states, `quoted` and `encoded_word`. The order of the tests matters:
// backslash and quote are looked at before the encoded-word state and so keep their meaning inside
// such a word. "a; b;;c" cut at ";" gives "a", "b", "" and "c", while "a;" gives only "a".
std::vector<std::string> message2::header_type::tokenize_header_value(std::string_view text,
                                                                      std::string_view delimiters,
                                                                      bool keep_quotes)
{
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    bool encoded_word = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
                if (keep_quotes) token.push_back(c);
            } else {
                token.push_back(c);
            }
            continue;
        }
        if (c == '\\') {
            // The next character skips every other test, so an escaped delimiter or quote is plain
            // text; a backslash at the very end is dropped.
            if (++i < text.size()) token.push_back(text[i]);
            continue;
        }
        if (c == '"') {
            quoted = true;
            if (keep_quotes) token.push_back(c);
            continue;
        }
        // Keeps a delimiter inside an encoded word from cutting it: "=?utf-8?Q?a,b?=" stays one
        // token when "," is a delimiter.
        if (encoded_word) {
            token.push_back(c);
            if (c == '=' && token.size() >= 2 && token[token.size() - 2] == '?') encoded_word = false;
            continue;
        }
        if (delimiters.find(c) != std::string_view::npos) {
            tokens.push_back(std::move(token));
            token.clear();
            continue;
        }
        // Only blanks at the start go; those at the end stay in the token, and read_parameters
        // trims them.
        if ((c == ' ' || c == '\t') && token.empty()) continue;
        token.push_back(c);
        if (c == '?' && token.size() >= 2 && token[token.size() - 2] == '=') encoded_word = true;
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

std::string message2::header_type::read_parameters(std::string_view text, std::vector<parameter>& parameters)
{
    parameters.clear();
    // The quotes are kept because the search for "=" and the reading of the value below both
    // depend on them. The first token is always the value, even when it is empty because the text
    // begins with a delimiter.
    const std::vector<std::string> tokens = tokenize_header_value(text, ";,", true);
    if (tokens.empty()) return std::string();
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        size_t equals = std::string::npos;
        bool quoted = false;
        for (size_t at = 0; at < token.size() && equals == std::string::npos; ++at) {
            if (token[at] == '"') quoted = !quoted;
            if (token[at] == '=' && !quoted) equals = at;
        }
        parameter p;
        // Without an "=" the whole token is the name and its bytes stay empty.
        p.name = trimmed(std::string_view(token).substr(0, equals));
        if (p.name.empty()) continue;
        if (equals != std::string::npos) {
            const std::string_view value = trimmed(std::string_view(token).substr(equals + 1));
            // A quoted value ends at its second quote and what follows is dropped: "a b"x gives a
            // b. If the closing quote is missing, the rest of the token is taken. Blanks inside
            // the quotes survive, as trimming came before.
            if (!value.empty() && value.front() == '"') {
                const size_t close = value.find('"', 1);
                p.bytes =
                    value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            } else {
                std::remove_copy(value.begin(), value.end(), std::back_inserter(p.bytes), '"');
            }
        }
        parameters.push_back(std::move(p));
    }
    join_extended_parameters(parameters);
    return std::string(trimmed(tokens[0]));
}

// Decodes the one encoded word inside `word`, along with any text stuck to its front or back, and
// reports through `encoded` whether there was one. Anything that does not have the right form is
// converted as it stands, in the charset last seen.
std::wstring message2::header_type::generic_value_type::decode_encoded_word(const std::string& word,
                                                                            bool& encoded)
{
    encoded = false;
    const size_t start = word.find("=?");
    const size_t end = start == std::string::npos ? start : word.rfind("?=");
    // The markers must not share their "?": in "=?=" the start is 0 and the end 1, so it is not an
    // encoded word.
    if (start != std::string::npos && end != std::string::npos && end >= start + 2) {
        const std::string inner = word.substr(start, end + 2 - start);
        std::vector<std::string> pieces;
        for (size_t from = 0;;) {
            const size_t mark = inner.find('?', from);
            pieces.push_back(inner.substr(from, mark == std::string::npos ? std::string::npos : mark - from));
            if (mark == std::string::npos) break;
            from = mark + 1;
        }
        // Cutting "=?utf-8?Q?a?=" at each "?" gives "=", "utf-8", "Q", "a" and "="; any other
        // count than five means this is not exactly one encoded word. The reference binds to a
        // temporary, whose life it extends to the end of the block.
        const std::string& encoding = pieces.size() == 5 ? pieces[2] : std::string();
        if (encoding == "Q" || encoding == "q" || encoding == "B" || encoding == "b") {
            std::string bytes;
            if (encoding == "Q" || encoding == "q") {
                std::string text = pieces[3];
                // Has to come before the unescaping: an underscore meant as such is written "=5F"
                // and would otherwise turn into a blank as well.
                std::replace(text.begin(), text.end(), '_', ' ');
                translate::quoted_unescape(text, true, bytes);
            } else {
                translate::base64_decode(pieces[3], bytes);
            }
            // Stays set after this word: later words that are not encoded are read in this
            // charset, and encode_header_text writes in it.
            charset_ = pieces[1];
            encoded = true;
            return unicode::to_wide(word.substr(0, start), unicode::one_byte_per_character) +
                   unicode::to_wide(bytes, codepage_of_charset(charset_)) +
                   unicode::to_wide(word.substr(end + 2), unicode::one_byte_per_character);
        }
    }
    return unicode::to_wide(word, codepage_of_charset(charset_));
}

// Decodes word by word and puts the blanks back, except between two encoded words, where RFC 2047
// makes them mere separators: two such words holding "a" and "b" give "ab", while a plain word
// before an encoded one keeps its blank.
std::wstring message2::header_type::generic_value_type::decode_header_text(const std::string& text)
{
    std::wstring result;
    bool previous_encoded = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t word_start = text.find_first_not_of(' ', at);
        const std::string blanks =
            text.substr(at, word_start == std::string::npos ? std::string::npos : word_start - at);
        if (word_start == std::string::npos) {
            result += unicode::to_wide(blanks, unicode::one_byte_per_character);
            break;
        }
        // The last word has no blank after it; the minimum turns npos into the end of the text,
        // where the loop stops.
        const size_t word_end = std::min(text.find(' ', word_start), text.size());
        bool encoded = false;
        const std::wstring word =
            decode_encoded_word(text.substr(word_start, word_end - word_start), encoded);
        if (!(previous_encoded && encoded))
            result += unicode::to_wide(blanks, unicode::one_byte_per_character);
        result += word;
        previous_encoded = encoded;
        at = word_end;
    }
    return result;
}

// Text that cannot stand as it is becomes one encoded word as a whole, in the form that is
// shorter. Ten ASCII letters and one two-byte character are 12 bytes: 16 characters in base64 and
// 10 + 6 = 16 in Q, and a tie goes to Q, which stays readable.
std::string message2::header_type::generic_value_type::encode_header_text(const std::wstring& value,
                                                                          bool quoted) const
{
    if (stands_as_it_is(value, quoted))
        return unicode::to_multibyte(value, unicode::one_byte_per_character, true);
    const std::string bytes = unicode::to_multibyte(value, codepage_of_charset(charset_), true);
    std::string b_word = "=?" + charset_ + "?B?" + translate::base64_encode(bytes) + "?=";
    std::string q_word = "=?" + charset_ + "?Q?" + q_encoded(bytes) + "?=";
    return q_word.size() <= b_word.size() ? q_word : b_word;
}

std::string message2::header_type::unstructured_value_type::to_string() const
{
    return encode_header_text(value_);
}

void message2::header_type::unstructured_value_type::parse(const std::string& text)
{
    value_ = decode_header_text(text);
}

std::string message2::header_type::unstructured_value_type::get_narrow(unsigned int codepage) const
{
    return unicode::to_multibyte(value_, codepage, true);
}

// The codepage only says how the caller's bytes are to be read; charset_, in which the value is
// later written, does not change.
void message2::header_type::unstructured_value_type::set_narrow(const std::string& text,
                                                                unsigned int codepage)
{
    value_ = unicode::to_wide(text, codepage);
}

std::string message2::header_type::parametized_value_type::to_string() const
{
    std::string text = encode_header_text(value_);
    // Each parameter is written in quotes, and one that was read from RFC 2231 sections comes out
    // as a single parameter under its plain name, with an RFC 2047 word where it needs one.
    for (const auto& param : params_)
        text += "; " + param.first + "=\"" + encode_header_text(param.second, true) + "\"";
    return text;
}

void message2::header_type::parametized_value_type::parse(const std::string& text)
{
    value_.clear();
    params_.clear();
    std::vector<parameter> parameters;
    value_ = decode_header_text(read_parameters(text, parameters));
    for (const parameter& p : parameters) {
        // An extended value is already plain bytes in a charset of its own; running it through
        // decode_header_text would take any "=?" in it for an encoded word and ignore that
        // charset.
        params_.emplace_back(p.name, p.extended ? unicode::to_wide(p.bytes, codepage_of_charset(p.charset))
                                                : decode_header_text(p.bytes));
    }
}

// Finds the first parameter of that name. Parsing keeps repeated names, so setting and removing
// touch only the first one, the same one get_param reads.
param_list::iterator message2::header_type::parametized_value_type::find_param(const std::string& name)
{
    return std::find_if(params_.begin(), params_.end(), [&name](const param_list::value_type& param) {
        return same_name(param.first, name);
    });
}

// A parameter that exists keeps its place and the spelling of its name; a new one goes to the end.
void message2::header_type::parametized_value_type::set_param(const std::string& name,
                                                              const std::wstring& value)
{
    auto found = find_param(name);
    if (found != params_.end())
        found->second = value;
    else
        params_.emplace_back(name, value);
}

// On false `value` is left as it was, so a caller may put a default there first; get_param_utf8
// keeps the same rule.
bool message2::header_type::parametized_value_type::get_param(const std::string& name,
                                                              std::wstring& value) const
{
    for (const auto& param : params_) {
        if (!same_name(param.first, name)) continue;
        value = param.second;
        return true;
    }
    return false;
}

void message2::header_type::parametized_value_type::set_param_utf8(const std::string& name,
                                                                   const std::string& value)
{
    set_param(name, unicode::to_wide(value, CP_UTF8));
}

bool message2::header_type::parametized_value_type::get_param_utf8(const std::string& name,
                                                                   std::string& value) const
{
    std::wstring wide;
    if (!get_param(name, wide)) return false;
    value = unicode::to_multibyte(wide, CP_UTF8, true);
    return true;
}

// Does nothing when there is no such parameter. When the name occurs twice, the second one becomes
// visible to get_param.
void message2::header_type::parametized_value_type::remove_param(const std::string& name)
{
    auto found = find_param(name);
    if (found != params_.end()) params_.erase(found);
}

} // namespace internet
} // namespace replay
