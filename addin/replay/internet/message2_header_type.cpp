#include "replay/internet/message2_header_type.h"

#include <windows.h>

#include <algorithm>

#include "replay/coding/translate.h"
#include "replay/unicode.h"
#include "replay/unicode_charset.h"

namespace replay {
namespace internet {
namespace {

namespace translate = coding::translate;

using param_list = std::vector<std::pair<std::string, std::wstring>>;

bool is_ascii(const std::wstring& text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 128; });
}

std::string q_encoded(const std::string& bytes)
{
    std::string text = translate::quoted_escape(bytes);
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

} // namespace

unsigned int codepage_of_charset(const std::string& charset)
{
    // -1 (unknown names and ASCII) is replay::unicode::one_byte_per_character.
    return static_cast<unsigned int>(unicode::charset_to_codepage(charset));
}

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
            if (++i < text.size()) token.push_back(text[i]);
            continue;
        }
        if (c == '"') {
            quoted = true;
            if (keep_quotes) token.push_back(c);
            continue;
        }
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
        if ((c == ' ' || c == '\t') && token.empty()) continue;
        token.push_back(c);
        if (c == '?' && token.size() >= 2 && token[token.size() - 2] == '=') encoded_word = true;
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

std::wstring message2::header_type::generic_value_type::decode_encoded_word(const std::string& word,
                                                                            bool& encoded)
{
    encoded = false;
    const size_t start = word.find("=?");
    const size_t end = start == std::string::npos ? start : word.rfind("?=");
    if (start != std::string::npos && end != std::string::npos && end >= start + 2) {
        const std::string inner = word.substr(start, end + 2 - start);
        std::vector<std::string> pieces;
        for (size_t from = 0;;) {
            const size_t mark = inner.find('?', from);
            pieces.push_back(inner.substr(from, mark == std::string::npos ? std::string::npos : mark - from));
            if (mark == std::string::npos) break;
            from = mark + 1;
        }
        const std::string& encoding = pieces.size() == 5 ? pieces[2] : std::string();
        if (encoding == "Q" || encoding == "q" || encoding == "B" || encoding == "b") {
            std::string bytes;
            if (encoding == "Q" || encoding == "q") {
                std::string text = pieces[3];
                std::replace(text.begin(), text.end(), '_', ' ');
                translate::quoted_unescape(text, true, bytes);
            } else {
                translate::base64_decode(pieces[3], bytes);
            }
            charset_ = pieces[1];
            encoded = true;
            return unicode::to_wide(word.substr(0, start), unicode::one_byte_per_character) +
                   unicode::to_wide(bytes, codepage_of_charset(charset_)) +
                   unicode::to_wide(word.substr(end + 2), unicode::one_byte_per_character);
        }
    }
    return unicode::to_wide(word, codepage_of_charset(charset_));
}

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

std::string message2::header_type::generic_value_type::encode_header_text(const std::wstring& value) const
{
    if (is_ascii(value)) return unicode::to_multibyte(value, unicode::one_byte_per_character, true);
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

void message2::header_type::unstructured_value_type::set_narrow(const std::string& text,
                                                                unsigned int codepage)
{
    value_ = unicode::to_wide(text, codepage);
}

std::string message2::header_type::parametized_value_type::to_string() const
{
    std::string text = encode_header_text(value_);
    for (const auto& param : params_)
        text += "; " + param.first + "=\"" + encode_header_text(param.second) + "\"";
    return text;
}

void message2::header_type::parametized_value_type::parse(const std::string& text)
{
    value_.clear();
    params_.clear();
    const std::vector<std::string> tokens = tokenize_header_value(text, ";,", true);
    if (tokens.empty()) return;
    value_ = decode_header_text(tokens[0]);
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::vector<std::string> pieces = tokenize_header_value(tokens[i], "=", false);
        if (pieces.size() == 1)
            params_.emplace_back(pieces[0], std::wstring());
        else if (pieces.size() == 2)
            params_.emplace_back(pieces[0], decode_header_text(pieces[1]));
    }
}

param_list::iterator message2::header_type::parametized_value_type::find_param(const std::string& name)
{
    return std::find_if(params_.begin(), params_.end(), [&name](const param_list::value_type& param) {
        return same_name(param.first, name);
    });
}

void message2::header_type::parametized_value_type::set_param(const std::string& name,
                                                              const std::wstring& value)
{
    auto found = find_param(name);
    if (found != params_.end())
        found->second = value;
    else
        params_.emplace_back(name, value);
}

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

void message2::header_type::parametized_value_type::remove_param(const std::string& name)
{
    auto found = find_param(name);
    if (found != params_.end()) params_.erase(found);
}

} // namespace internet
} // namespace replay
