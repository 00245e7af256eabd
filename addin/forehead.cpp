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
    texts.html_title = std::wstring(bold_span) + L" " + texts.title + L"</span>\n";
    if (texts.second_plain.empty()) texts.second_plain = builtin_second_plain();
    if (texts.second_html.empty()) texts.second_html = builtin_second_html();
    for (std::wstring* text : {&texts.title, &texts.html_title, &texts.second_plain, &texts.second_html})
        util::replace_all_w(*text, L"|ProductName|", display_name);
}

void look_up(Product::Localization& localization, forehead::text_set& texts)
{
    texts.title = localization.translate(L"MAIL_FOREHEAD_WARNING");
    texts.infected_by = localization.translate(L"MAIL_FOREHEAD_INFECTED_BY");
    texts.second_plain = localization.translate(L"MAIL_FOREHEAD_WARNING_2_PLAIN_TEXT");
    texts.second_html = localization.translate(L"MAIL_FOREHEAD_WARNING_2_HTML");
}

bool is_white(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Each line (split at line feeds) without blanks, tabs and line breaks at its ends,
// followed by "\r\n"; without `close_last_line` the text after the last line feed is
// left open (a title that a file name follows on its line is found all the same).
std::wstring normalised(const std::wstring& text, bool close_last_line)
{
    std::wstring out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t start = 0;;) {
        size_t end = text.find(L'\n', start);
        const bool last = end == std::wstring::npos;
        if (last) end = text.size();
        size_t first = start;
        while (first < end && is_white(text[first])) ++first;
        size_t stop = end;
        while (stop > first && is_white(text[stop - 1])) --stop;
        out.append(text, first, stop - first);
        if (!last || close_last_line) out += L"\r\n";
        if (last) return out;
        start = end + 1;
    }
}

size_t after_body_tag(const std::wstring& html)
{
    const size_t tag = util::to_lower_w(html).find(L"<body");
    if (tag == std::wstring::npos) return 0;
    const size_t close = html.find(L'>', tag);
    return close == std::wstring::npos ? 0 : close + 1;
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

    const std::wstring current = localization.language_code();
    bool english = false;
    try {
        english = localization.set_language(L"EN");
    } catch (const std::exception& e) {
        replay::log_error("[forehead] %s", e.what());
    }
    if (english) look_up(localization, english_);
    fill_texts(english_, display_name);
    localization.set_language(current);
}

forehead& forehead::instance()
{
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
        const auto& headers = message.headers();
        const bool news = std::any_of(headers.begin(), headers.end(), [](const message2::header& h) {
            return replay::internet::same_name(h.name, "Newsgroups");
        });
        if (news || message.content().content_type == "multipart/signed") return std::string();

        for (message2* part : message.find_parts("text/", true)) {
            const std::string& type = part->content().content_type;
            if ((type != "text/plain" && type != "text/html") || part->attachment_info().is_attachment)
                continue;
            std::wstring body = part->body_text();
            const std::wstring banner = build_banner(body, type, texts, names, threats);
            if (banner.empty()) continue;
            body.insert(type == "text/html" ? after_body_tag(body) : 0, banner);
            part->set_body_text(body);
        }
        return message.to_text();
    } catch (const std::exception& e) {
        replay::log_error("[forehead] Error in forehead insertion %s", e.what());
    }
    return std::string();
}

std::wstring forehead::build_banner(const std::wstring& body, const std::string& content_type,
                                    const text_set& texts, const std::vector<std::wstring>& names,
                                    const std::vector<std::wstring>& threats) const
{
    const size_t count = std::min(names.size(), threats.size());
    try {
        std::wstring banner;
        if (replay::internet::same_name(content_type, "text/html")) {
            if (texts.html_title.empty() || body.find(marker) != std::wstring::npos) return banner;
            banner = std::wstring(L"\n") + marker + L"\n" + texts.html_title + L"<br>";
            for (size_t i = 0; i < count; ++i)
                // File and threat names come from the mail's sender: never markup.
                banner += bold_span + util::escape_html_w(names[i]) + L" " + texts.infected_by + L" " +
                          util::escape_html_w(threats[i]) + L"</span><br>\n";
            banner += texts.second_html + L"<br>\n";
        } else if (replay::internet::same_name(content_type, "text/plain")) {
            if (texts.title.empty()) return banner;
            // The title is compared in the body's normalised form, so a second pass finds
            // a banner whatever its line breaks became in the mail.
            const std::wstring title = normalised(texts.title, false);
            if (!title.empty() && normalised(body, true).find(title) != std::wstring::npos) return banner;
            banner = texts.title;
            for (size_t i = 0; i < count; ++i)
                banner += names[i] + L" " + texts.infected_by + L" " + threats[i] + L"\n";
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
