#include "replay/internet/message2.h"

#include <windows.h>

#include <algorithm>
#include <deque>

#include "replay/coding/translate.h"
#include "replay/internet/message2_header_type.h"
#include "replay/unicode.h"
#include "util/strings.h"

namespace replay {
namespace internet {
namespace {

namespace translate = coding::translate;
using parametized_value_type = message2::header_type::parametized_value_type;

const char* const content_type_header = "Content-Type";
const char* const transfer_encoding_header = "Content-Transfer-Encoding";
const char* const uuencode_boundary = "=_uue_conversion_boundary";

// Lines end at CR, LF, CR LF or LF CR (two equal characters are two breaks). A break at
// the very end ends the last line rather than starting an empty one, so text that is
// written line by line and read again keeps its bodies as they were.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t start = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '\r' && c != '\n') continue;
        lines.push_back(text.substr(start, at - start));
        if (at + 1 < text.size() && (text[at + 1] == '\r' || text[at + 1] == '\n') && text[at + 1] != c) ++at;
        start = at + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

size_t length_of(const std::vector<std::string_view>& lines, size_t begin, size_t end)
{
    size_t length = 0;
    for (size_t i = begin; i < end; ++i) length += lines[i].size() + 2;
    return length;
}

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Leading white space dropped, any other white space made a blank.
std::string unfolded(std::string_view line)
{
    size_t start = 0;
    while (start < line.size() && is_white(line[start])) ++start;
    std::string text(line.substr(start));
    for (char& c : text)
        if (is_white(c)) c = ' ';
    return text;
}

const char* content_type_for_file(const std::wstring& file_name)
{
    const std::wstring name = util::to_lower_w(file_name);
    const auto ends_with = [&name](const wchar_t* suffix) {
        const size_t length = wcslen(suffix);
        return name.size() >= length && name.compare(name.size() - length, length, suffix) == 0;
    };
    if (ends_with(L".txt")) return "text/plain";
    if (ends_with(L".htm") || ends_with(L".html")) return "text/html";
    if (ends_with(L".jpg") || ends_with(L".jpeg")) return "image/jpeg";
    if (ends_with(L".gif")) return "image/gif";
    if (ends_with(L".png")) return "image/png";
    return "application/octet-stream";
}

} // namespace

// Collects written lines either as a list or as one text with "\r\n" after each.
class message2::writer {
public:
    explicit writer(std::vector<std::string>& lines) : lines_(&lines) {}
    explicit writer(std::string& text) : text_(&text) {}

    void line(std::string_view text)
    {
        if (lines_) {
            lines_->emplace_back(text);
        } else {
            text_->append(text);
            text_->append("\r\n");
        }
    }

private:
    std::vector<std::string>* lines_ = nullptr;
    std::string* text_ = nullptr;
};

message2::~message2() = default;

void message2::from_text(const std::string& text)
{
    const line_list lines = split_lines(text);
    parse(lines, 0, lines.size(), 0);
}

void message2::parse(const line_list& lines, size_t begin, size_t end, int depth)
{
    headers_.clear();
    content_ = content_info();
    boundary_.clear();
    parts_.clear();

    size_t index = begin;
    read_headers(lines, index, end);
    bool typed = false;
    for (const header& h : headers_) {
        if (!same_name(h.name, content_type_header)) continue;
        take_content_type(h.value);
        typed = true;
    }
    if (!typed) headers_.insert(headers_.begin(), header{content_type_header, std::string()});

    // The first segment is the entity's own body (a multipart's preamble), or the message
    // an embedded one holds; with a boundary, every later segment is a part. Text after
    // the closing delimiter is dropped.
    const bool has_boundary = !boundary_.empty();
    const std::string delimiter = "--" + boundary_;
    const std::string closing = delimiter + "--";
    bool part_expected = content_.content_type == "message/rfc822";
    while (index < end && !(has_boundary && lines[index] == closing)) {
        const size_t segment = ++index;
        if (has_boundary) {
            while (index < end && lines[index] != delimiter && lines[index] != closing) ++index;
        } else {
            index = end;
        }
        if (part_expected)
            append_child(lines, segment, index, depth);
        else
            decode_segment(lines, segment, index, depth);
        part_expected = has_boundary;
    }
}

void message2::read_headers(const line_list& lines, size_t& index, size_t end)
{
    std::vector<std::string> texts;
    for (; index < end && !lines[index].empty(); ++index) {
        const bool continued = is_white(lines[index][0]);
        std::string text = unfolded(lines[index]);
        if (continued && !texts.empty())
            texts.back() += " " + text;
        else
            texts.push_back(std::move(text));
    }
    for (const std::string& text : texts) {
        // The name ends at the first ":" or blank; blanks, one ":" and blanks follow it
        // (a value may itself begin with a colon).
        const size_t name_end = std::min(text.find_first_of(": "), text.size());
        size_t value = text.find_first_not_of(' ', name_end);
        if (value != std::string::npos && text[value] == ':') value = text.find_first_not_of(' ', value + 1);
        headers_.push_back(header{text.substr(0, name_end),
                                  value == std::string::npos ? std::string() : text.substr(value)});
    }
}

void message2::take_content_type(const std::string& value)
{
    parametized_value_type type;
    type.parse(value);
    content_.content_type = lower_ascii(unicode::to_multibyte(type.value(), CP_UTF8, true));
    std::wstring param;
    content_.charset = type.get_param("charset", param)
                           ? lower_ascii(unicode::to_multibyte(param, CP_UTF8, true))
                           : "iso-8859-1";
    boundary_ = type.get_param("boundary", param)
                    ? unicode::to_multibyte(param, codepage_of_charset(type.charset()), false)
                    : std::string();
}

void message2::append_child(const line_list& lines, size_t begin, size_t end, int depth)
{
    if (depth > max_depth) throw depth_limit();
    auto child = std::make_unique<message2>();
    child->parse(lines, begin, end, depth + 1);
    parts_.push_back(std::move(child));
}

void message2::decode_segment(const line_list& lines, size_t begin, size_t end, int depth)
{
    const std::string encoding = transfer_encoding();
    std::string& body = content_.body;
    if (encoding == "base64") {
        // Characters outside the alphabet go before the text is cut into groups of four,
        // so a blank or a stray character in a line cannot shift the bits after it.
        const translate::table& alphabet = translate::base64_table();
        body.reserve(body.size() + length_of(lines, begin, end) / 4 * 3);
        std::string collected;
        for (size_t i = begin; i < end; ++i) {
            const std::string_view line = lines[i];
            const bool clean = std::all_of(line.begin(), line.end(), [&alphabet](char c) {
                return alphabet[static_cast<unsigned char>(c)] != translate::invalid;
            });
            if (clean && collected.empty() && line.size() % 4 == 0) {
                translate::base64_decode(line, body);
                continue;
            }
            for (char c : line)
                if (alphabet[static_cast<unsigned char>(c)] != translate::invalid) collected.push_back(c);
            const size_t whole = collected.size() / 4 * 4;
            if (!whole) continue;
            translate::base64_decode(std::string_view(collected).substr(0, whole), body);
            collected.erase(0, whole);
        }
        translate::base64_decode(collected, body);
    } else if (encoding == "quoted-printable") {
        body.reserve(body.size() + length_of(lines, begin, end));
        for (size_t i = begin; i < end; ++i) {
            const std::string_view line = lines[i];
            if (!line.empty() && line.back() == '=') {
                translate::quoted_unescape(line.substr(0, line.size() - 1), false, body);
            } else {
                translate::quoted_unescape(line, false, body);
                body += "\r\n";
            }
        }
    } else {
        decode_text_segment(lines, begin, end);
    }
    if (content_.content_type == "application/octet-stream") {
        const std::wstring name = util::to_lower_w(attachment_info().file_name);
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, L".eml") == 0) embed_attached_message(depth);
    }
}

void message2::decode_text_segment(const line_list& lines, size_t begin, size_t end)
{
    content_.body.reserve(content_.body.size() + length_of(lines, begin, end));
    bool converted = false;
    for (size_t i = begin; i < end; ++i) {
        if (starts_with(lines[i], "begin") && convert_uuencoded(lines, i, end)) {
            converted = true;
            continue;
        }
        content_.body.append(lines[i]);
        content_.body += "\r\n";
    }
    if (!converted) return;
    // The files come first among the parts, the remaining text last.
    std::unique_ptr<message2> text = new_text_part();
    std::swap(content_, text->content_);
    std::swap(boundary_, text->boundary_);
    content_.content_type = "multipart/mixed";
    boundary_ = uuencode_boundary;
    parts_.push_back(std::move(text));
}

bool message2::convert_uuencoded(const line_list& lines, size_t& index, size_t end)
{
    const std::string_view begin_line = lines[index];
    const size_t first_blank = begin_line.find(' ');
    const size_t second_blank =
        first_blank == std::string_view::npos ? first_blank : begin_line.find(' ', first_blank + 1);
    if (second_blank == std::string_view::npos) return false;
    const std::string name_bytes(begin_line.substr(second_blank + 1));

    std::string data;
    size_t at = index + 1;
    for (;; ++at) {
        if (at >= end || lines[at].empty()) return false;
        const std::string_view line = lines[at];
        if (starts_with(line, "end")) break;
        std::string bytes;
        try {
            translate::uudecode(line.substr(1), bytes);
        } catch (const translate::invalid_codeword&) {
            return false;
        }
        // The first character counts the line's bytes: the groups of four characters
        // carry up to two bytes of padding after them.
        const size_t length = static_cast<unsigned char>(line[0] - 32) & 63;
        if (bytes.size() > length) bytes.resize(length);
        data += bytes;
    }

    std::wstring file_name;
    try {
        file_name = unicode::to_wide(name_bytes, codepage_of_charset(content_.charset));
    } catch (const unicode::unmappable_character&) {
        file_name = unicode::to_wide(name_bytes, unicode::one_byte_per_character);
    }
    std::unique_ptr<message2> part = new_text_part();
    parametized_value_type disposition(L"attachment");
    disposition.set_charset("utf-8");
    disposition.set_param("filename", file_name);
    // One transfer encoding: the text part's quoted-printable gives way to base64.
    part->remove_headers(transfer_encoding_header);
    part->add_header("Content-Disposition", disposition);
    part->add_header(transfer_encoding_header, "base64");
    part->content_.content_type = content_type_for_file(file_name);
    part->content_.body = std::move(data);
    parts_.push_back(std::move(part));
    index = at;
    return true;
}

void message2::embed_attached_message(int depth)
{
    if (depth > max_depth) throw depth_limit();
    const line_list lines = split_lines(content_.body);
    auto child = std::make_unique<message2>();
    child->parse(lines, 0, lines.size(), depth + 1);
    parts_.push_back(std::move(child));
    content_.content_type = "message/rfc822";
    remove_headers(transfer_encoding_header);
    content_.body.clear();
    content_.text.clear();
}

std::vector<std::string> message2::to_lines() const
{
    std::vector<std::string> lines;
    writer out(lines);
    write(out);
    return lines;
}

std::string message2::to_text() const
{
    std::string text;
    writer out(text);
    write(out);
    return text;
}

void message2::write(writer& out) const
{
    for (const header& h : headers_) {
        if (!same_name(h.name, content_type_header)) {
            out.line(h.name + ": " + h.value);
            continue;
        }
        parametized_value_type type;
        type.parse(h.value);
        type.set(unicode::to_wide(content_.content_type, CP_UTF8));
        if (starts_with(content_.content_type, "text/") && !content_.charset.empty())
            type.set_param("charset", unicode::to_wide(content_.charset, CP_UTF8));
        else
            type.remove_param("charset");
        if (!boundary_.empty())
            type.set_param("boundary", unicode::to_wide(boundary_, codepage_of_charset(type.charset())));
        out.line(h.name + ": " + type.to_string());
    }
    out.line("");
    write_body(out);
    if (starts_with(content_.content_type, "multipart/") && !boundary_.empty()) {
        for (const auto& part : parts_) {
            out.line("--" + boundary_);
            part->write(out);
        }
        out.line("--" + boundary_ + "--");
    } else if (!parts_.empty()) {
        parts_.front()->write(out);
    }
}

void message2::write_body(writer& out) const
{
    const std::string& body = content_.body;
    if (body.empty()) return;
    const std::string encoding = transfer_encoding();
    if (encoding == "base64") {
        const std::string_view bytes(body);
        for (size_t at = 0; at < bytes.size(); at += 57)
            out.line(translate::base64_encode(bytes.substr(at, 57)));
    } else if (encoding == "quoted-printable") {
        // Pieces of at most 75 characters as written, never cutting an "=XX" apart; a
        // trailing "=" joins them (RFC 2045 lines stay within 76 characters).
        std::string escaped;
        for (const std::string_view line : split_lines(body)) {
            escaped.clear();
            translate::quoted_escape_append(line, escaped);
            size_t at = 0;
            while (escaped.size() - at > 75) {
                size_t cut = at + 75;
                if (escaped[cut - 1] == '=')
                    cut -= 1;
                else if (escaped[cut - 2] == '=')
                    cut -= 2;
                out.line(escaped.substr(at, cut - at) + "=");
                at = cut;
            }
            out.line(std::string_view(escaped).substr(at));
        }
    } else {
        for (const std::string_view line : split_lines(body)) out.line(line);
    }
}

bool message2::find_header(const std::string& name, header_type::generic_value_type& value) const
{
    for (const header& h : headers_) {
        if (!same_name(h.name, name)) continue;
        value.parse(h.value);
        return true;
    }
    return false;
}

void message2::add_header(const std::string& name, const std::string& text)
{
    headers_.insert(headers_.begin(), header{name, text});
}

void message2::add_header(const std::string& name, const header_type::generic_value_type& value)
{
    add_header(name, value.to_string());
}

void message2::remove_headers(const std::string& name)
{
    for (auto it = headers_.begin(); it != headers_.end();)
        it = same_name(it->name, name) ? headers_.erase(it) : it + 1;
}

std::string message2::transfer_encoding() const
{
    for (const header& h : headers_)
        if (same_name(h.name, transfer_encoding_header)) return lower_ascii(h.value);
    return std::string();
}

message2::attachment message2::attachment_info() const
{
    attachment info;
    info.is_attachment = content_.content_type == "message/rfc822";
    parametized_value_type type;
    if (find_header(content_type_header, type)) type.get_param("name", info.file_name);
    parametized_value_type disposition;
    if (find_header("Content-Disposition", disposition)) {
        info.is_attachment = util::iequals_w(disposition.value(), L"attachment");
        std::wstring name;
        if (disposition.get_param("filename", name)) info.file_name = name;
    }
    return info;
}

std::vector<message2*> message2::find_parts(const std::string& prefix, bool skip_embedded)
{
    const std::string wanted = lower_ascii(prefix);
    std::vector<message2*> found;
    std::deque<message2*> waiting{this};
    while (!waiting.empty()) {
        message2* entity = waiting.front();
        waiting.pop_front();
        if (skip_embedded && entity->content_.content_type == "message/rfc822") continue;
        if (starts_with(entity->content_.content_type, wanted)) found.push_back(entity);
        for (const auto& part : entity->parts_) waiting.push_back(part.get());
    }
    return found;
}

std::wstring message2::body_text()
{
    if (content_.text.empty() && !content_.body.empty())
        content_.text = unicode::to_wide(content_.body, codepage_of_charset(content_.charset));
    return content_.text;
}

void message2::set_body_text(const std::wstring& text)
{
    content_.body = unicode::to_multibyte(text, codepage_of_charset(content_.charset), true);
    content_.text = text;
}

std::unique_ptr<message2> message2::new_text_part()
{
    auto part = std::make_unique<message2>();
    parametized_value_type type(L"text/plain");
    type.set_param("charset", L"iso-8859-1");
    part->add_header(content_type_header, type);
    part->add_header(transfer_encoding_header, "quoted-printable");
    return part;
}

} // namespace internet
} // namespace replay
