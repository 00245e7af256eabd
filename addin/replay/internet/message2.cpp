/*
 * Parses a MIME text into a tree of entities that are views into the caller's string, and writes
 * the tree back with inserted body text. One pass of the parser cuts the text at delimiter lines
 * of the multiparts still open; header queries and body decoding then work on each entity's slice.
 * Writing first marks which entities differ from their source, copies the others byte for byte,
 * and re-encodes or splices only changed bodies. Multiparts whose boundary clashes with some line
 * get a fresh one, and the writing is repeated if the new output clashes too. All offsets and
 * pointers assume that the parsed string stays alive and unchanged.
 */
#include "replay/internet/message2.h"

#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "replay/coding/hex.h"
#include "replay/coding/translate.h"
#include "replay/internet/message2_header_type.h"
#include "replay/unicode.h"

namespace replay {
namespace internet {
namespace {

namespace translate = coding::translate;
using parameter = message2::header_type::parameter;

const char* const content_type_header = "Content-Type";
const char* const transfer_encoding_header = "Content-Transfer-Encoding";
const char* const disposition_header = "Content-Disposition";
constexpr size_t npos = std::string_view::npos;

bool is_break(char c)
{
    return c == '\r' || c == '\n';
}

// Only space and tab can fold a header or pad a delimiter; is_white also takes vertical tab and
// form feed, so the two are not interchangeable.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal
    // instead of reading past its end.
    return text.substr(0, prefix.size()) == prefix;
}

// Changes ASCII letters only, independent of the locale; bytes from 0x80 up pass through. Types,
// charsets and encodings are stored in this form so that later code can compare them with ==.
std::string lower_ascii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The result is a view into the argument, so it must not outlive the string it was cut from.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
    return text;
}

// Lines end at CR, LF, CR LF or LF CR (two equal characters are two breaks).
size_t line_end(std::string_view text, size_t at)
{
    while (at < text.size() && !is_break(text[at])) ++at;
    return at;
}

size_t next_line(std::string_view text, size_t end)
{
    if (end >= text.size()) return text.size();
    // With "a\r\n\r\nb" the break at 1 leads to 3, where the next line is empty and ends at once;
    // with "a\n\nb" the break at 1 leads to 2, as equal characters are not paired.
    if (end + 1 < text.size() && is_break(text[end + 1]) && text[end + 1] != text[end]) return end + 2;
    return end + 1;
}

// Where the line break before the line at `at` begins (`at` when there is none after
// `floor`): the break belongs to the delimiter line that follows it (RFC 2046 5.1.1).
size_t break_before(std::string_view text, size_t at, size_t floor)
{
    size_t run = at;
    while (run > floor && is_break(text[run - 1])) --run;
    size_t last = at;
    // Pairs the run's characters forwards, the way next_line does, so both agree on where breaks
    // lie. In "a\r\n\r\n--b" with `at` 5 the run starts at 1, the breaks begin at 1 and 3, and 3
    // is returned: the content keeps its first CR LF.
    for (size_t i = run; i < at; i = (i + 1 < at && text[i + 1] != text[i]) ? i + 2 : i + 1) last = i;
    return last;
}

// Hands `line` each line from the line start `from` on that begins with "--" (where it starts
// and its text) until it says no.
template <class Line> void for_each_dash_line(std::string_view text, size_t from, Line&& line)
{
    for (size_t at = from; at + 1 < text.size();) {
        const void* dash = std::memchr(text.data() + at, '-', text.size() - at);
        if (!dash) return;
        const size_t pos = static_cast<size_t>(static_cast<const char*>(dash) - text.data());
        // The search jumps from dash to dash, so a hit counts only at a line start: at `from`
        // itself or just after a break character. That is why `from` must be a line start; a dash
        // pair in the middle of a line would otherwise be taken for one.
        if (pos + 1 < text.size() && text[pos + 1] == '-' && (pos == from || is_break(text[pos - 1]))) {
            const size_t end = line_end(text, pos);
            if (!line(pos, text.substr(pos, end - pos))) return;
            at = end;
        } else {
            at = pos + 1;
        }
    }
}

// A lookalike does not split the text, but is kept apart from none because it makes is_delimiter
// and write mark the multipart for a new boundary.
enum class delimiter_kind { none, delimiter, closing, lookalike };

// RFC 2046 5.1.1: "--" and the boundary, then "--" for the closing one, then padding
// blanks. Any other line that begins with "--" and the boundary only looks like one.
delimiter_kind kind_of(std::string_view line, std::string_view boundary)
{
    if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
        line.compare(2, boundary.size(), boundary) != 0)
        return delimiter_kind::none;
    // For the boundary "ab", "--ab" and "--ab  " are delimiters, "--ab--" is the closing one and
    // "--abc" is a lookalike.
    std::string_view rest = line.substr(boundary.size() + 2);
    const bool closing = starts_with(rest, "--");
    if (closing) rest.remove_prefix(2);
    if (!std::all_of(rest.begin(), rest.end(), is_blank)) return delimiter_kind::lookalike;
    return closing ? delimiter_kind::closing : delimiter_kind::delimiter;
}

bool is_field_name_character(char c)
{
    // Bytes from 0x80 up are refused whether char is signed (they are negative) or unsigned (they
    // are above 127).
    return c > ' ' && c < 127 && c != ':';
}

// A field name, optional blanks, a colon (RFC 5322, with the obsolete blanks).
bool is_header_line(std::string_view line)
{
    size_t at = 0;
    while (at < line.size() && is_field_name_character(line[at])) ++at;
    if (at == 0) return false;
    while (at < line.size() && is_blank(line[at])) ++at;
    return at < line.size() && line[at] == ':';
}

// Each header of a block (its name and its lines with their breaks) until `visit` says no.
template <class Visit> void for_each_header(std::string_view block, Visit&& visit)
{
    for (size_t at = 0; at < block.size();) {
        const size_t start = at;
        // The slice takes in the following lines that begin with a blank, so a folded header is
        // visited once and copying every slice reproduces the block exactly.
        at = next_line(block, line_end(block, at));
        while (at < block.size() && is_blank(block[at])) at = next_line(block, line_end(block, at));
        const std::string_view raw = block.substr(start, at - start);
        // A line with neither colon nor blank gives npos, which the minimum turns into the whole
        // slice.
        const size_t name_end = std::min(raw.find_first_of(": \t"), raw.size());
        if (!visit(raw.substr(0, name_end), raw)) return;
    }
}

// The text after the name's colon, each continuation joined by a blank, other white space
// made blanks.
std::string unfolded_value(std::string_view raw)
{
    size_t at = raw.find(':');
    at = at == npos ? raw.size() : at + 1;
    std::string value;
    value.reserve(raw.size() - at);
    bool line_start = false;
    for (; at < raw.size(); ++at) {
        const char c = raw[at];
        if (is_break(c)) {
            line_start = true;
            continue;
        }
        // The joining blank is added only when another character follows, so the header's own
        // final break leaves nothing behind. " a/b;\r\n\tx=1\r\n" becomes "a/b; x=1" once the
        // leading blank is cut off below.
        if (line_start) {
            if (is_white(c)) continue;
            if (!value.empty()) value += ' ';
            line_start = false;
        }
        value += is_white(c) ? ' ' : c;
    }
    const size_t first = value.find_first_not_of(' ');
    return first == npos ? std::string() : value.substr(first);
}

// The first parameter of that name wins. The pointer leads into the vector and holds only while
// the vector is unchanged.
const parameter* find_parameter(const std::vector<parameter>& parameters, const char* name)
{
    for (const parameter& p : parameters)
        if (same_name(p.name, name)) return &p;
    return nullptr;
}

// A name from the mail: its words decoded; when they cannot be, its bytes as they are.
std::wstring decoded_name(const parameter& p)
{
    try {
        // An extended parameter names its own charset, so its bytes are converted directly and not
        // searched for encoded words.
        if (p.extended) return unicode::to_wide(p.bytes, codepage_of_charset(p.charset));
        message2::header_type::unstructured_value_type value;
        value.parse(p.bytes);
        return value.value();
    } catch (const std::exception&) {
        return unicode::to_wide(p.bytes, unicode::one_byte_per_character);
    }
}

// Encodings whose raw bytes are the content. An empty string means that no
// Content-Transfer-Encoding was read; the argument must already be in lower case, as read_content
// stores it.
bool is_identity(const std::string& encoding)
{
    return encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
}

// "=_" cannot occur in base64 or quoted-printable text; the rest is random.
std::string fresh_boundary()
{
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid))) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        static unsigned long counter = 0;
        // Without a GUID from the system, the clock, process id and a counter take its place; the
        // counter keeps two calls within one clock tick apart.
        guid.Data1 = static_cast<unsigned long>(now.QuadPart) ^ ++counter;
        guid.Data2 = static_cast<unsigned short>(GetCurrentProcessId());
        std::memcpy(guid.Data4, &now, sizeof guid.Data4);
    }
    return "=_" + coding::to_hex(&guid, sizeof guid);
}

// The value of a header written anew with another boundary; every other parameter as it
// was, folded between parameters.
std::string with_boundary(std::string_view name, std::string_view raw, const std::string& boundary)
{
    const std::string value = unfolded_value(raw);
    std::vector<std::string_view> pieces;
    bool quoted = false;
    size_t start = 0;
    for (size_t at = 0; at <= value.size(); ++at) {
        const char c = at < value.size() ? value[at] : ';';
        if (c == '\\' && !quoted) {
            ++at;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && (!quoted || at == value.size())) {
            pieces.push_back(trimmed(std::string_view(value).substr(start, at - start)));
            start = at + 1;
        }
    }
    std::string text = std::string(name) + ": " + std::string(pieces.front());
    size_t line = text.size();
    const auto append = [&text, &line](std::string_view piece) {
        // Folds before a piece that would take the line past 76 characters. At 60 characters a
        // piece of 14 still fits (60 + 2 + 14 = 76), one of 15 goes to a new line whose tab counts
        // as the first character. A piece is not split, so a long one can still exceed the limit.
        if (line + 2 + piece.size() > 76) {
            text += ";\r\n\t";
            line = 1;
        } else {
            text += "; ";
            line += 2;
        }
        text += piece;
        line += piece.size();
    };
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const std::string_view piece_name = trimmed(piece.substr(0, piece.find('=')));
        // Drops the old boundary in its plain and its RFC 2231 forms ("boundary*", "boundary*0"),
        // as a reader could otherwise find two, and the empty pieces that a trailing semicolon
        // leaves.
        if (piece.empty() || same_name(piece_name, "boundary") ||
            same_name(piece_name.substr(0, 9), "boundary*"))
            continue;
        append(piece);
    }
    append("boundary=\"" + boundary + "\"");
    return text + "\r\n";
}

} // namespace

// Reads the entities of one text depth first. The multiparts whose parts are being read
// are open: a line that is a delimiter of one of them (the innermost first, so an inner
// multipart that reuses an outer one's boundary keeps its own parts) ends every entity
// inside that multipart.
class message2::parser {
public:
    explicit parser(std::string_view text) : text_(text) {}

    void parse_root(message2& root)
    {
        // The root counts as an entity too, so max_parts limits the whole tree, not just the parts
        // below it.
        entities_ = 1;
        parse(root, 0, 0, "text/plain");
    }

private:
    // The line that ended an entity: a delimiter of `owner`, or the end of the text.
    struct stop {
        // Stays npos when the text ended without a delimiter; `owner` is then null.
        size_t line = npos;
        size_t next = npos; // where the line after it starts
        // Where the entity before the delimiter ends: ahead of the line break that belongs to the
        // delimiter, or at the end of the text.
        size_t content_end = npos;
        message2* owner = nullptr;
        bool closing = false;
    };

    // Returns what ended the entity. The caller compares the stop's owner with its own multipart
    // to tell whether another part follows or an outer multipart goes on.
    stop parse(message2& entity, size_t begin, int depth, const char* default_type);
    void read_content(message2& entity, const char* default_type);
    void read_child(message2& parent, size_t begin, int depth, const char* default_type, stop& end);
    // The next delimiter line of an open multipart from the line start `from` on.
    stop next_delimiter(size_t from);
    // Whether the line at `at` (a line start, `floor` or later) is a delimiter of an open
    // multipart; the open multiparts it stays inside are marked when it looks like theirs.
    bool is_delimiter(size_t at, size_t floor, stop& found);

    std::string_view text_;
    // Outermost first, innermost last. The pointers stay valid while parts are added because each
    // part is allocated on its own.
    std::vector<message2*> open_;
    size_t entities_ = 0;
};

message2::parser::stop message2::parser::parse(message2& entity, size_t begin, int depth,
                                               const char* default_type)
{
    // The header block ends at an empty line, or where a line is neither a header nor a
    // continuation (the body starts there), or at a delimiter.
    stop end;
    size_t at = begin;
    // Start of the header being read, not of the line: the length limit covers a header together
    // with its continuations.
    size_t header_start = begin;
    size_t body_at = text_.size();
    bool delimited = false;
    for (bool headers = false; at < text_.size();) {
        const size_t line_stop = line_end(text_, at);
        if (line_stop == at) {
            body_at = next_line(text_, line_stop);
            break;
        }
        // Has to come before the header test: a dash is a valid field-name character, so a
        // delimiter line with a colon in its boundary could pass for a header.
        if (starts_with(text_.substr(at), "--") && is_delimiter(at, begin, end)) {
            delimited = true;
            break;
        }
        const bool continued = is_blank(text_[at]);
        // A line that begins with a blank continues a header only if there is one; as the first
        // line it already belongs to the body.
        if (continued ? !headers : !is_header_line(text_.substr(at, line_stop - at))) {
            body_at = at;
            break;
        }
        if (!continued) header_start = at;
        if (line_stop - header_start > max_header_length) throw header_limit();
        headers = true;
        at = next_line(text_, line_stop);
    }
    if (delimited) {
        // The entity stopped inside its headers, so it has no body: both offsets are set to its
        // end. A part whose delimiter is followed at once by the next one comes out with an empty
        // source.
        entity.source_ = text_.substr(begin, end.content_end - begin);
        entity.header_size_ = entity.body_at_ = entity.source_.size();
        read_content(entity, default_type);
        return end;
    }
    // Provisional, reaching to the end of the text: the headers must be read to learn how to find
    // the entity's end, and the source is cut to length at the bottom.
    entity.source_ = text_.substr(begin);
    // The header size leaves out the empty line and the body offset includes it. For "A:
    // b\r\n\r\nhi" they are 6 and 8, and write copies the two bytes between them.
    entity.header_size_ = std::min(at, text_.size()) - begin;
    entity.body_at_ = body_at - begin;
    read_content(entity, default_type);

    const std::string& type = entity.content_.content_type;
    if (!entity.boundary_.empty()) {
        open_.push_back(&entity);
        // RFC 2046 makes message/rfc822 the default type for the parts of a digest; a part's own
        // Content-Type replaces it.
        const char* inner_type = type == "multipart/digest" ? "message/rfc822" : "text/plain";
        end = next_delimiter(body_at);
        // Each child hands back the delimiter that ended it, which decides whether the loop goes
        // on. One owned by an outer multipart ends this one without a closing line, and is passed
        // up unchanged for its owner to handle.
        while (end.owner == &entity && !end.closing) {
            entity.delimiters_.push_back(text_.substr(end.line, line_end(text_, end.line) - end.line));
            read_child(entity, end.next, depth, inner_type, end);
        }
        // Closed before the epilogue is searched, so that a repeat of this boundary after the
        // closing line starts no further part; only the enclosing multiparts can end the epilogue.
        open_.pop_back();
        if (end.owner == &entity) {
            entity.delimiters_.push_back(text_.substr(end.line, line_end(text_, end.line) - end.line));
            entity.closed_ = true;
            end = next_delimiter(end.next);
        }
    } else if (type == "message/rfc822" && is_identity(entity.encoding_)) {
        // An embedded mail becomes the single child of its entity. This works only without a
        // transfer encoding, since a child is a slice of the text itself; an encoded one is kept
        // as a plain body.
        read_child(entity, body_at, depth, "text/plain", end);
    } else {
        end = next_delimiter(body_at);
    }
    entity.source_ = text_.substr(begin, end.content_end - begin);
    return end;
}

void message2::parser::read_content(message2& entity, const char* default_type)
{
    content_info& content = entity.content_;
    content.content_type = default_type;
    bool typed = false;
    bool encoded = false;
    for_each_header(entity.header_block(), [&](std::string_view name, std::string_view raw) {
        if (!typed && same_name(name, content_type_header)) {
            // Set even if the type turns out unreadable, so a second Content-Type is ignored and
            // the default type stays.
            typed = true;
            std::vector<parameter> parameters;
            const std::string type =
                lower_ascii(header_type::read_parameters(unfolded_value(raw), parameters));
            // RFC 2045 5.2: a type that cannot be read counts as none.
            if (type.find('/') == npos) return true;
            content.content_type = type;
            if (const parameter* charset = find_parameter(parameters, "charset"))
                content.charset = lower_ascii(charset->bytes);
            const parameter* boundary = find_parameter(parameters, "boundary");
            // Kept for multiparts only, so elsewhere a non-empty boundary_ is enough to identify a
            // multipart that can be split.
            if (boundary && starts_with(type, "multipart/")) entity.boundary_ = boundary->bytes;
        } else if (!encoded && same_name(name, transfer_encoding_header)) {
            encoded = true;
            entity.encoding_ = lower_ascii(trimmed(unfolded_value(raw)));
        }
        return !(typed && encoded);
    });
}

void message2::parser::read_child(message2& parent, size_t begin, int depth, const char* default_type,
                                  stop& end)
{
    // `depth` is the parent's, 0 for the root. Each level is a nested call of parse, so the limit
    // also bounds the stack used.
    if (depth > max_depth) throw depth_limit();
    if (++entities_ > max_parts) throw parts_limit();
    parent.parts_.push_back(std::make_unique<message2>());
    end = parse(*parent.parts_.back(), std::min(begin, text_.size()), depth + 1, default_type);
}

message2::parser::stop message2::parser::next_delimiter(size_t from)
{
    stop found;
    found.content_end = text_.size();
    // With no multipart open nothing can end the entity, so it runs to the end of the text without
    // a search.
    if (open_.empty() || from >= text_.size()) return found;
    bool delimited = false;
    for_each_dash_line(text_, from, [&](size_t at, std::string_view) {
        delimited = is_delimiter(at, from, found);
        return !delimited;
    });
    if (!delimited) found = stop{npos, npos, text_.size(), nullptr, false};
    return found;
}

bool message2::parser::is_delimiter(size_t at, size_t floor, stop& found)
{
    const std::string_view line = text_.substr(at, line_end(text_, at) - at);
    size_t owner = open_.size();
    delimiter_kind kind = delimiter_kind::none;
    // Goes from the innermost multipart outwards and stops at the first match; afterwards `owner`
    // is the match's position counted from 1, or 0 for none.
    while (owner > 0) {
        kind = kind_of(line, open_[owner - 1]->boundary_);
        if (kind == delimiter_kind::delimiter || kind == delimiter_kind::closing) break;
        --owner;
    }
    // Only multiparts that the line leaves open are checked. With three open and the second
    // matched, just the outermost is; with no match, all three are. An inner multipart that shares
    // the outer one's boundary thus marks the outer one, which gets another boundary when the mail
    // is rewritten.
    const size_t enclosing = owner > 0 ? owner - 1 : open_.size();
    for (size_t i = 0; i < enclosing; ++i)
        if (kind_of(line, open_[i]->boundary_) != delimiter_kind::none) open_[i]->conflict_ = true;
    if (owner == 0) return false;
    found.line = at;
    found.next = next_line(text_, at + line.size());
    found.content_end = break_before(text_, at, floor);
    found.owner = open_[owner - 1];
    found.closing = kind == delimiter_kind::closing;
    return true;
}

message2::message2() = default;
message2::~message2() = default;

// Copies nothing: the entities point into `text`, which must outlive this object and every use of
// it. When a limit throws, the object may hold only part of the tree.
void message2::from_text(const std::string& text)
{
    *this = message2();
    parser(text).parse_root(*this);
}

std::string message2::to_text()
{
    // Without a change the original bytes go out, clashing boundaries included; new ones are
    // chosen only for a mail that is rewritten anyway.
    if (!mark_changed()) return std::string(source_);
    choose_boundaries();
    size_t inserted = 0;
    for (message2* entity : find_parts("", false)) inserted += entity->insertion_.size();
    for (int attempt = 0;; ++attempt) {
        // Has to follow each choice of boundaries, since a new boundary changes its multipart and
        // everything around it, and write copies whatever is not marked.
        mark_changed();
        std::string out;
        // Room for what was inserted, once more for its encoding, and new header lines.
        out.reserve(source_.size() + 2 * inserted + 4096);
        std::vector<const message2*> enclosing;
        bool conflict = false;
        write(out, enclosing, conflict);
        if (!conflict) return out;
        // Reached after the fourth failed attempt. Signed multiparts and embedded mails keep their
        // boundaries, so a clash with one of those cannot be resolved by trying again.
        if (attempt == 3) throw replay::exception("no MIME boundary fits");
        choose_boundaries();
    }
}

std::string_view message2::raw_body() const
{
    // Without parts this is the whole body; for an embedded mail it is empty, as the child holds
    // the content; for a multipart with parts it is the preamble, without the break that belongs
    // to the first delimiter.
    if (parts_.empty()) return source_.substr(body_at_);
    if (boundary_.empty()) return std::string_view();
    const size_t first = static_cast<size_t>(delimiters_.front().data() - source_.data());
    return source_.substr(body_at_, break_before(source_, first, body_at_) - body_at_);
}

bool message2::embedded_or_signed() const
{
    return content_.content_type == "message/rfc822" || content_.content_type == "multipart/signed";
}

void message2::choose_boundaries()
{
    // Returns before the descent, so nothing below is renamed either: a signature covers the exact
    // bytes of the signed part, and an embedded mail may contain one.
    if (embedded_or_signed()) return;
    if (conflict_ && !parts_.empty()) new_boundary_ = fresh_boundary();
    // Cleared so that a later round renames only the multiparts in which the next write finds a
    // clash.
    conflict_ = false;
    for (const auto& part : parts_) part->choose_boundaries();
}

bool message2::mark_changed()
{
    changed_ = inserted_ || !new_boundary_.empty();
    // The call stands before the || on purpose: in the other order the first changed part would
    // keep its later siblings from being marked.
    for (const auto& part : parts_) changed_ = part->mark_changed() || changed_;
    return changed_;
}

void message2::write(std::string& out, std::vector<const message2*>& enclosing, bool& conflict) const
{
    if (!changed_) {
        out.append(source_);
        return;
    }
    // Start of this entity in the output, from which its headers and body are searched for lines
    // that clash.
    const size_t start = out.size();
    write_headers(out);
    out.append(source_.substr(header_size_, body_at_ - header_size_));
    if (parts_.empty()) {
        write_body(out);
        // A line written anew may look like a delimiter of a multipart around it.
        for_each_dash_line(out, start, [&](size_t, std::string_view line) {
            for (const message2* multipart : enclosing) {
                if (kind_of(line, multipart->written_boundary()) == delimiter_kind::none) continue;
                multipart->conflict_ = true;
                conflict = true;
            }
            return true;
        });
        return;
    }
    // Walks through the source. Whatever lies between the pieces written separately (preamble,
    // line breaks, epilogue) is copied when the next piece is reached.
    const char* at = source_.data() + body_at_;
    const auto copy_to = [&out, &at](const char* end) {
        out.append(at, static_cast<size_t>(end - at));
        at = end;
    };
    const bool renamed = !new_boundary_.empty();
    const auto delimiter = [&](size_t index, const char* suffix) {
        const std::string_view line = delimiters_[index];
        copy_to(line.data());
        if (renamed)
            out.append("--" + new_boundary_ + suffix);
        else
            out.append(line);
        // Skips the old delimiter line but not its break, which the next copy carries over.
        at = line.data() + line.size();
    };
    if (!boundary_.empty()) enclosing.push_back(this);
    for (size_t i = 0; i < parts_.size(); ++i) {
        const message2& part = *parts_[i];
        // The delimiter with index i precedes part i; a closing one, if found, is the extra last
        // entry.
        if (!boundary_.empty()) delimiter(i, "");
        copy_to(part.source_.data());
        part.write(out, enclosing, conflict);
        // Moves past the part as it was in the source, whatever length was written for it.
        at = part.source_.data() + part.source_.size();
    }
    if (!boundary_.empty()) enclosing.pop_back();
    if (closed_) delimiter(delimiters_.size() - 1, "--");
    copy_to(source_.data() + source_.size());
}

void message2::write_headers(std::string& out) const
{
    const std::string_view block = header_block();
    if (new_boundary_.empty() && !eight_bit_) {
        out.append(block);
        return;
    }
    // Each flag starts out true when its header needs no change. Only the first header of a name
    // is rewritten, the same one that read_content took its values from.
    bool typed = new_boundary_.empty();
    bool encoded = !eight_bit_;
    const auto end_line = [&out] {
        if (!out.empty() && !is_break(out.back())) out.append("\r\n");
    };
    for_each_header(block, [&](std::string_view name, std::string_view raw) {
        if (!typed && same_name(name, content_type_header)) {
            typed = true;
            out.append(with_boundary(name, raw, new_boundary_));
        } else if (!encoded && same_name(name, transfer_encoding_header)) {
            encoded = true;
            out.append(std::string(name) + ": 8bit\r\n");
        } else {
            out.append(raw);
        }
        return true;
    });
    if (!encoded) {
        // A header block that ran up to a delimiter or the end of the text has no final break, and
        // the added header needs a line of its own.
        end_line();
        out.append(std::string(transfer_encoding_header) + ": 8bit\r\n");
    }
}

void message2::write_body(std::string& out) const
{
    const std::string_view raw = raw_body();
    if (!inserted_) {
        out.append(raw);
    } else if (is_identity(encoding_)) {
        // A place beyond the end is moved to the end.
        const size_t at = std::min(insert_at_, raw.size());
        out.append(raw.substr(0, at));
        out.append(insertion_);
        out.append(raw.substr(at));
    } else if (encoding_ == "base64") {
        // Three bytes share four characters in base64, so an insertion shifts all that follows;
        // the body is decoded with the insertion in place and encoded again.
        translate::base64_writer encoder(out);
        decode_body([&encoder](std::string_view piece) { encoder.write(piece); });
        encoder.finish();
        // The old body's last line break is not base64 data and is lost in decoding, so it is put
        // back.
        if (!raw.empty() && is_break(raw.back())) out.append("\r\n");
    } else if (insert_at_ == 0) {
        // Quoted-printable is read line by line: the insertion encoded, its last line ended
        // by a soft break when it is open, and the body's lines as they were.
        const size_t start = out.size();
        translate::quoted_printable_writer encoder(out);
        encoder.write(insertion_);
        encoder.finish();
        if (out.size() > start && !is_break(out.back())) out.append("=\r\n");
        out.append(raw);
    } else {
        // An insertion further in is counted in decoded bytes, so this body too is decoded and
        // encoded as a whole. Only quoted-printable gets here, as insert_body refuses encodings it
        // does not know.
        translate::quoted_printable_writer encoder(out);
        decode_body([&encoder](std::string_view piece) { encoder.write(piece); });
        encoder.finish();
    }
}

// Hands the decoded body, with the insertion, to the sink piece by piece. The limit stops further
// decoding but does not cut the piece in hand, so more than `limit` bytes can arrive.
template <class Sink> void message2::decode_body(Sink&& sink, size_t limit) const
{
    // What was inserted goes in once the bytes before its place have gone out.
    size_t done = 0;
    bool pending = inserted_;
    const auto put = [&](std::string_view piece) {
        // With the place at 10, 8 bytes gone out and a piece of 5, the cut is 2: two bytes, the
        // insertion, then the other three.
        if (pending && insert_at_ <= done + piece.size()) {
            const size_t cut = insert_at_ - done;
            sink(piece.substr(0, cut));
            sink(std::string_view(insertion_));
            pending = false;
            piece.remove_prefix(cut);
        }
        sink(piece);
        done += piece.size();
    };
    constexpr size_t piece_size = 64 * 1024;
    const std::string_view raw = raw_body();
    std::string decoded;
    if (encoding_ == "base64") {
        // One decoder serves all pieces, because a cut every 64 KiB may fall inside a group of
        // four characters.
        translate::bit_decoder decoder(translate::base64_table(), 6, false);
        for (size_t at = 0; at < raw.size() && done < limit; at += piece_size) {
            decoded.clear();
            decoder.decode(raw.substr(at, piece_size), decoded);
            put(decoded);
        }
    } else if (encoding_ == "quoted-printable") {
        // RFC 2045 6.7: blanks at a line's end were added in transport; a "=" then ending
        // the line is a soft break.
        for (size_t at = 0;;) {
            const size_t end = line_end(raw, at);
            std::string_view line = raw.substr(at, end - at);
            while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
            const bool soft = !line.empty() && line.back() == '=';
            if (soft) line.remove_suffix(1);
            translate::quoted_unescape(line, false, decoded);
            const bool last = end >= raw.size();
            // Hard breaks come out as CR LF whichever form they had. "a=\r\nb\n" gives "ab\r\n":
            // the soft break joins the lines, and the empty last line adds no break.
            if (!soft && !last) decoded += "\r\n";
            if (decoded.size() >= piece_size || last) {
                put(decoded);
                decoded.clear();
            }
            if (last || done >= limit) break;
            at = next_line(raw, end);
        }
    } else {
        put(raw.substr(0, limit));
    }
    // Covers a place beyond the decoded end, and an empty base64 body, for which the loop above
    // does not run at all.
    if (pending && done < limit) sink(std::string_view(insertion_));
}

bool message2::find_header(const std::string& name, header_type::generic_value_type& value) const
{
    bool found = false;
    for_each_header(header_block(), [&](std::string_view header_name, std::string_view raw) {
        if (!same_name(header_name, name)) return true;
        // Only the first header of the name is parsed; `value` is left as it was when there is
        // none.
        value.parse(unfolded_value(raw));
        found = true;
        return false;
    });
    return found;
}

bool message2::has_header(const std::string& name) const
{
    bool found = false;
    for_each_header(header_block(), [&](std::string_view header_name, std::string_view) {
        // Overwritten for each header, but the walk stops at the first match, so the last
        // assignment is the answer.
        found = same_name(header_name, name);
        return !found;
    });
    return found;
}

std::vector<message2::header> message2::headers() const
{
    std::vector<header> list;
    for_each_header(header_block(), [&list](std::string_view name, std::string_view raw) {
        list.push_back(header{std::string(name), unfolded_value(raw)});
        return true;
    });
    return list;
}

std::string message2::transfer_encoding() const
{
    return encoding_;
}

message2::attachment message2::attachment_info() const
{
    attachment info;
    // An embedded mail counts as an attachment unless a Content-Disposition says otherwise, as
    // "inline" does.
    info.is_attachment = content_.content_type == "message/rfc822";
    bool typed = false;
    bool disposed = false;
    bool named_by_disposition = false;
    for_each_header(header_block(), [&](std::string_view name, std::string_view raw) {
        const bool type = !typed && same_name(name, content_type_header);
        const bool disposition = !disposed && same_name(name, disposition_header);
        if (!type && !disposition) return true;
        std::vector<parameter> parameters;
        const std::string value = header_type::read_parameters(unfolded_value(raw), parameters);
        const parameter* file_name = find_parameter(parameters, type ? "name" : "filename");
        if (type) {
            typed = true;
            if (file_name && !named_by_disposition) info.file_name = decoded_name(*file_name);
        } else {
            disposed = true;
            info.is_attachment = same_name(value, "attachment");
            // The disposition's file name wins in either order of the headers: with filename=a.txt
            // read first, a later name=b.txt is ignored; read second, it replaces the type's name.
            named_by_disposition = file_name != nullptr;
            if (file_name) info.file_name = decoded_name(*file_name);
        }
        return !(typed && disposed);
    });
    return info;
}

// Goes through the tree level by level, so entities nearer the root come first. The pointers lead
// into this tree and end with it or with the next from_text.
std::vector<message2*> message2::find_parts(const std::string& prefix, bool skip_embedded)
{
    const std::string wanted = lower_ascii(prefix);
    std::vector<message2*> found;
    std::deque<message2*> waiting{this};
    while (!waiting.empty()) {
        message2* entity = waiting.front();
        waiting.pop_front();
        // Leaves out the entity and all below it, the root included: a mail that is signed as a
        // whole yields nothing.
        if (skip_embedded && entity->embedded_or_signed()) continue;
        if (starts_with(entity->content_.content_type, wanted)) found.push_back(entity);
        for (const auto& part : entity->parts_) waiting.push_back(part.get());
    }
    return found;
}

std::string message2::body(size_t limit) const
{
    std::string bytes;
    bytes.reserve(std::min(raw_body().size() + insertion_.size(), limit));
    decode_body([&bytes](std::string_view piece) { bytes.append(piece); }, limit);
    // The last decoded piece or the insertion may have gone past the limit.
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

std::wstring message2::body_text() const
{
    return unicode::to_wide(body(), codepage_of_charset(content_.charset));
}

bool message2::body_writable() const
{
    return parts_.empty() &&
           (is_identity(encoding_) || encoding_ == "quoted-printable" || encoding_ == "base64");
}

// `at` counts decoded bytes of the body. An entity takes one insertion; a second throws, as does a
// body with parts or an unknown encoding.
void message2::insert_body(size_t at, std::string bytes)
{
    if (!body_writable() || inserted_) throw replay::exception("the body cannot take the insertion");
    inserted_ = true;
    insert_at_ = at;
    insertion_ = std::move(bytes);
    const bool eight_bit = std::any_of(insertion_.begin(), insertion_.end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // A byte such as 0xE9 does not fit a body declared or assumed to be 7bit, so write_headers
    // then declares 8bit. 8bit and binary allow it already, and base64 and quoted-printable encode
    // it.
    eight_bit_ = eight_bit && (encoding_.empty() || encoding_ == "7bit");
}

} // namespace internet
} // namespace replay
