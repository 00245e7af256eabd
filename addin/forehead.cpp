/*
 * Builds a warning banner about removed attachments and inserts it into the text parts of a MIME
 * message. The constructor copies translated and English texts out of the localisation; add tries
 * the first set and, when insert gives back nothing, the second. For each suitable part, insert
 * builds the banner, encodes it in the part's charset, finds its place and skips the part if the
 * same bytes already stand there. The message is changed in memory only, so an error halfway
 * leaves the caller's text untouched. The shared object is created and destroyed under one lock.
 */
#include "forehead.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "config/folders.h"
#include "localization.h"
#include "replay/exception.h"
#include "replay/internet/message2.h"
#include "replay/internet/message2_header_type.h"
#include "replay/log.h"
#include "replay/mutex.h"
#include "replay/scope.h"
#include "replay/unicode.h"
#include "util/strings.h"

namespace {

using replay::internet::message2;

const wchar_t* const bold_span = L"<span style=\"font-weight: bold\">";

// The texts used where a key has none.
const wchar_t* const builtin_title = L"Attached files contain viruses and was removed:\n";
const wchar_t* const builtin_infected_by = L"was infected by";

std::wstring builtin_second_plain()
{
    return std::wstring(L"Your system is still safe because you use |ProductName|. Did you know that "
                        L"|ProductName| also protects Android Cell phones and Tablets?\n") +
           forehead::family_web_site + L"/Corvane-Android/?cid=CNalert";
}

std::wstring builtin_second_html()
{
    return std::wstring(L"<strong>Your system is still safe because you use |ProductName|.</strong><br>Did "
                        L"you know that |ProductName| also protects <a href=\"") +
           forehead::family_web_site +
           L"/Corvane-Android/?cid=CNalert\">Android Cell phones and Tablets</a>?";
}

void fill_texts(forehead::text_set& texts, const std::wstring& display_name)
{
    if (texts.title.empty()) texts.title = builtin_title;
    if (texts.infected_by.empty()) texts.infected_by = builtin_infected_by;
    // Built after the title has its fallback and before the placeholders are replaced, so the HTML
    // title follows whichever title was chosen and gets the product name in the loop below.
    texts.html_title = std::wstring(bold_span) + L" " + texts.title + L"</span>\n";
    if (texts.second_plain.empty()) texts.second_plain = builtin_second_plain();
    if (texts.second_html.empty()) texts.second_html = builtin_second_html();
    for (std::wstring* text : {&texts.title, &texts.html_title, &texts.second_plain, &texts.second_html})
        util::replace_all_w(*text, L"|ProductName|", display_name);
}

// A key no language has stays empty, so the built-in text goes in rather than the key.
void look_up(Product::Localization& localization, forehead::text_set& texts)
{
    const auto text_of = [&](const wchar_t* key) {
        std::wstring text;
        return localization.find_text(key, text) ? text : std::wstring();
    };
    texts.title = text_of(L"MAIL_FOREHEAD_WARNING");
    texts.infected_by = text_of(L"MAIL_FOREHEAD_INFECTED_BY");
    texts.second_plain = text_of(L"MAIL_FOREHEAD_WARNING_2_PLAIN_TEXT");
    texts.second_html = text_of(L"MAIL_FOREHEAD_WARNING_2_HTML");
}

// Each character (a surrogate pair as one) in turn.
template <class Visit> void for_each_character(const std::wstring& text, Visit&& visit)
{
    for (size_t at = 0; at < text.size();) {
        // A high surrogate counts as a pair only with a low one right after it; a lone surrogate
        // is visited as a single unit.
        const bool pair = text[at] >= 0xd800 && text[at] < 0xdc00 && at + 1 < text.size() &&
                          text[at + 1] >= 0xdc00 && text[at + 1] < 0xe000;
        const size_t length = pair ? 2 : 1;
        visit(text.substr(at, length));
        at += length;
    }
}

// Whether a part in that code page holds the character as it is: ASCII always; in US-ASCII or
// an unknown charset (one byte per character, the byte of the same value) plain text holds
// the characters up to 255 and HTML nothing else; elsewhere what converts back unchanged (no
// best-fit look-alike).
bool holds(unsigned int codepage, const std::wstring& character, bool html)
{
    if (character.size() == 1 && character[0] < 128) return true;
    if (codepage == replay::unicode::one_byte_per_character)
        return !html && character.size() == 1 && character[0] < 256;
    try {
        return replay::unicode::to_wide(replay::unicode::to_multibyte(character, codepage, true), codepage) ==
               character;
    } catch (const replay::unicode::generic&) {
        return false;
    }
}

// A name as the part can hold it: "?" for each character it cannot.
std::wstring fitted(const std::wstring& name, unsigned int codepage)
{
    std::wstring text;
    // Judged by the plain-text rule: with one byte per character, U+00E9 stays and U+20AC becomes
    // "?".
    for_each_character(name, [&](const std::wstring& c) { text += holds(codepage, c, false) ? c : L"?"; });
    return text;
}

// HTML: a character reference for each character the part cannot hold.
std::wstring with_references(const std::wstring& html, unsigned int codepage)
{
    std::wstring text;
    for_each_character(html, [&](const std::wstring& c) {
        if (holds(codepage, c, true)) {
            text += c;
            return;
        }
        // A surrogate pair is joined into its code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, written as "&#128512;". Markup is ASCII, which every code page here is
        // taken to hold, so tags pass through unchanged.
        const unsigned long point =
            c.size() == 2 ? 0x10000 + ((c[0] - 0xd800ul) << 10) + (c[1] - 0xdc00ul) : c[0];
        text += L"&#" + std::to_wstring(point) + L";";
    });
    return text;
}

// Every line break as CR LF, as MIME text carries it.
std::wstring with_crlf(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size() + text.size() / 16);
    for (wchar_t c : text) {
        // Existing carriage returns are dropped and one is put before each line feed, so
        // "a\r\nb\n" becomes "a\r\nb\r\n" with no doubled CR.
        if (c == L'\r') continue;
        if (c == L'\n') out += L'\r';
        out += c;
    }
    return out;
}

// The banner's bytes in the part's charset.
std::string encoded(const std::wstring& banner, unsigned int codepage, bool html)
{
    const std::wstring text = html ? with_references(banner, codepage) : banner;
    // Checked before converting, so a character is never silently replaced. Names in plain text
    // were fitted beforehand, which leaves the banner's own texts as what can throw here; insert
    // then returns empty and add turns to English.
    for_each_character(text, [codepage, html](const std::wstring& c) {
        if (!holds(codepage, c, html)) throw replay::unicode::unmappable_character();
    });
    return replay::unicode::to_multibyte(text, codepage, true);
}

bool same_letter(char a, char b)
{
    // Only the first argument is folded to lower case; the second must already be lower case.
    return a == b || (a >= 'A' && a <= 'Z' && a - 'A' + 'a' == b);
}

// Right after the ">" of the first "<body" tag (any case); 0 when there is none.
size_t after_body_tag(const std::string& html)
{
    const char tag[] = "<body";
    for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        // The "<" has already matched, so comparison starts at the second character. In
        // "<html><BODY bgcolor=red>Hi" the tag starts at 6, its ">" is at 23 and the result is 24.
        size_t i = 1;
        while (i < 5 && at + i < html.size() && same_letter(html[at + i], tag[i])) ++i;
        if (i < 5) continue;
        const size_t close = html.find('>', at);
        return close == std::string::npos ? 0 : close + 1;
    }
    return 0;
}

// Whether the body holds the banner at `at` (carriage returns aside: the mail may have lost
// or gained them on its way).
bool holds_banner(const std::string& body, size_t at, const std::string& banner)
{
    size_t i = at;
    for (char c : banner) {
        // Carriage returns are skipped on both sides: a banner "a\r\nb" is found in a body "a\nb".
        // A body that ends before the banner does is no match.
        if (c == '\r') continue;
        while (i < body.size() && body[i] == '\r') ++i;
        if (i >= body.size() || body[i] != c) return false;
        ++i;
    }
    return true;
}

replay::mutex& instance_lock()
{
    static replay::mutex lock;
    return lock;
}

std::unique_ptr<forehead>& the_instance()
{
    static std::unique_ptr<forehead> instance;
    return instance;
}

} // namespace

forehead::forehead(Product::Localization& localization, const std::wstring& display_name)
{
    look_up(localization, translated_);
    fill_texts(translated_, display_name);

    // Remembered so that the shared localisation can be put back once the English texts are
    // copied.
    const std::wstring current = localization.language_code();
    bool english = false;
    try {
        english = localization.set_language(L"EN");
    } catch (const std::exception& e) {
        replay::log_error("[forehead] %s", e.what());
    }
    // Without English, english_ is still empty here and fill_texts supplies the built-in texts for
    // the whole set.
    if (english) look_up(localization, english_);
    fill_texts(english_, display_name);
    localization.set_language(current);
}

forehead& forehead::instance()
{
    // Held while the object is built, so two first callers cannot both construct one. The pointer
    // is assigned only after the constructor succeeds. The reference returned is valid until
    // destroy.
    replay::scope locked(instance_lock());
    auto& instance = the_instance();
    if (!instance) instance = std::make_unique<forehead>(get_localization(), config::product_name());
    return *instance;
}

void forehead::destroy()
{
    replay::scope locked(instance_lock());
    the_instance().reset();
}

std::string forehead::add(const std::string& text, const std::vector<std::wstring>& names,
                          const std::vector<std::wstring>& threats, bool& translated) const
{
    translated = true;
    std::string result = insert(text, translated_, names, threats);
    // Empty means refused or failed. A mail that merely needed no change comes back as its own
    // text and is not tried again. For a signed mail the second attempt is refused too, so the
    // result is empty and translated is false.
    if (result.empty()) {
        replay::log_info("[forehead] Try to insert default forehead");
        result = insert(text, english_, names, threats);
        translated = false;
    }
    return result;
}

std::string forehead::insert(const std::string& text, const text_set& texts,
                             const std::vector<std::wstring>& names,
                             const std::vector<std::wstring>& threats) const
{
    try {
        message2 message;
        message.from_text(text);
        // Changing a signed body would break its signature, so this is decided before any part is
        // touched.
        if (message.has_header("Newsgroups") || message.content().content_type == "multipart/signed")
            return std::string();

        bool changed = false;
        for (message2* part : message.find_parts("text/", true)) {
            const std::string& type = part->content().content_type;
            // Attachments that happen to be text are left alone; only body parts in the two types
            // that build_banner knows go on.
            if ((type != "text/plain" && type != "text/html") || part->attachment_info().is_attachment ||
                !part->body_writable())
                continue;
            const bool html = type == "text/html";
            const unsigned int codepage = replay::internet::codepage_of_charset(part->content().charset);
            std::vector<std::wstring> shown_names = names;
            std::vector<std::wstring> shown_threats = threats;
            if (!html) {
                // as_text runs before the fitting because its U+FFFD may itself not fit the
                // charset: a tab in a name becomes U+FFFD and then "?" in a one-byte part.
                // build_banner applies as_text again, which changes nothing by then. HTML names
                // stay as they are, since character references cover them later.
                for (auto* list : {&shown_names, &shown_threats})
                    for (std::wstring& name : *list) name = fitted(as_text(name), codepage);
            }
            std::string banner =
                encoded(with_crlf(build_banner(type, texts, shown_names, shown_threats)), codepage, html);
            // build_banner logs its own errors and returns empty, so such a part is passed over
            // while the others still get theirs.
            if (banner.empty()) continue;
            // An offset into the decoded body. HTML needs the whole body to find its tag; for
            // plain text a banner of 100 bytes reads at most 216, room for extra carriage returns.
            size_t at = 0;
            {
                // Plain text takes its banner at the start: only as much of it is decoded as
                // could hold one (carriage returns aside).
                const std::string body = html ? part->body() : part->body(2 * banner.size() + 16);
                if (html) at = after_body_tag(body);
                if (holds_banner(body, at, banner)) continue;
            }
            part->insert_body(at, std::move(banner));
            changed = true;
        }
        // With no part changed the input is returned as it came, not written anew from the model,
        // so its formatting cannot shift.
        return changed ? message.to_text() : text;
    } catch (const std::exception& e) {
        replay::log_error("[forehead] Error in forehead insertion %s", e.what());
    }
    return std::string();
}

std::wstring forehead::build_banner(const std::string& content_type, const text_set& texts,
                                    const std::vector<std::wstring>& names,
                                    const std::vector<std::wstring>& threats) const
{
    // The lists are paired by index and the shorter one sets the limit: three names with two
    // threats give two lines.
    const size_t count = std::min(names.size(), threats.size());
    try {
        std::wstring banner;
        if (replay::internet::same_name(content_type, "text/html")) {
            if (texts.html_title.empty()) return banner;
            // The title, infected_by and closing paragraph go in as markup; only names and threats
            // are escaped.
            banner = std::wstring(L"\n") + marker + L"\n" + texts.html_title + L"<br>";
            // Names come from the mail's sender: text only, never markup.
            for (size_t i = 0; i < count; ++i)
                banner += bold_span + util::escape_html_w(as_text(names[i])) + L" " + texts.infected_by +
                          L" " + util::escape_html_w(as_text(threats[i])) + L"</span><br>\n";
            banner += texts.second_html + L"<br>\n";
        } else if (replay::internet::same_name(content_type, "text/plain")) {
            if (texts.title.empty()) return banner;
            banner = texts.title;
            for (size_t i = 0; i < count; ++i)
                banner += as_text(names[i]) + L" " + texts.infected_by + L" " + as_text(threats[i]) + L"\n";
            banner += texts.second_plain + L"\n\n";
        } else {
            throw replay::exception("unsupported Content-Type: %s", content_type.c_str());
        }
        return banner;
    } catch (const std::exception& e) {
        replay::log_error("[forehead] %s", e.what());
    }
    return std::wstring();
}

std::wstring forehead::as_text(const std::wstring& name)
{
    std::wstring shown = name;
    for (wchar_t& c : shown) {
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool separator = c == 0x2028 || c == 0x2029;
        const bool bidirectional = c == 0x061c || c == 0x200e || c == 0x200f ||
                                   (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        // Replaced one for one, so the length stays the same. Without this a line break could fake
        // a banner line, and a U+202E in a file name could show its ending reversed.
        if (control || separator || bidirectional) c = 0xfffd;
    }
    return shown;
}
