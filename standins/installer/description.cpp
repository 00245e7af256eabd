/*
 * Turns a text file of settings into changes on a settings record. The reader splits the file into
 * name and value pairs without knowing any names; the apply overloads then look each name up in a
 * table for their record type and call the setter found there. Setters receive the member name as
 * well as the value, so that a conversion error can say which entry was bad. Errors at either
 * stage are thrown as std::runtime_error, and nothing here writes a file.
 */
#include "description.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "replay/unicode.h"

namespace installer {
namespace {

std::string narrow(const std::wstring& text)
{
    return replay::unicode::to_multibyte(text, CP_UTF8, false);
}

// Carriage returns count as blanks because the file is read in binary and split at line feeds
// only. For "  a b\r" the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 characters
// remain. Text of blanks alone gives an empty string.
std::wstring trim(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t\r");
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t\r") - first + 1);
}

// Base 0 lets the prefix choose the base: "16", "0x10" and "020" all give 16. The whole text must
// be used up, so "12x" is refused, with 2 characters used out of 3.
long long number(const std::wstring& member, const std::wstring& value)
{
    size_t used = 0;
    long long n = 0;
    try {
        n = std::stoll(value, &used, 0);
    } catch (const std::exception&) {
        // Text without digits and values too large for long long end in the same error as trailing
        // characters do.
        used = 0;
    }
    if (used == 0 || used != value.size())
        throw std::runtime_error("not a number for " + narrow(member) + ": " + narrow(value));
    return n;
}

// Splits at each bar and keeps empty fields, so "Defs|D||2|0" gives five parts with the third one
// empty. The count must match exactly. Parts are not trimmed, and a bar cannot be escaped.
std::vector<std::wstring> fields(const std::wstring& value, size_t count, const std::wstring& member)
{
    std::vector<std::wstring> parts(1);
    for (wchar_t c : value) {
        if (c == L'|')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() != count)
        throw std::runtime_error(narrow(member) + " needs " + std::to_string(count) +
                                 " fields separated by |");
    return parts;
}

// Setters of one record type by member name.
template <class Record>
using setter = void (*)(Record&, const std::wstring& member, const std::wstring& value);

// The key is made from the member's own name, so the two cannot drift apart. The lambda captures
// nothing, which lets it convert to the plain function pointer that the table holds.
#define TEXT_MEMBER(R, name)                                                                                 \
    {                                                                                                        \
        L## #name, [](R& r, const std::wstring&, const std::wstring& v) { r.name = v; }                      \
    }
// The cast takes its target type from the member itself, so one macro serves members of different
// number types.
#define INT_MEMBER(R, name)                                                                                  \
    {                                                                                                        \
        L## #name, [](R& r, const std::wstring& m, const std::wstring& v) {                                  \
            r.name = static_cast<decltype(r.name)>(number(m, v));                                            \
        }                                                                                                    \
    }

// The table is built on the first call and shared by later ones. Entries written out by hand are
// those whose key, type or way of storing does not fit the two macros.
const std::map<std::wstring, setter<config::suite_impl>>& suite_setters()
{
    using R = config::suite_impl;
    static const std::map<std::wstring, setter<R>> setters = {
        TEXT_MEMBER(R, m_msg_system_data),
        TEXT_MEMBER(R, m_last_used_language),
        TEXT_MEMBER(R, m_product_id),
        TEXT_MEMBER(R, m_partner_id),
        TEXT_MEMBER(R, m_version),
        TEXT_MEMBER(R, m_suite_name),
        TEXT_MEMBER(R, m_suite_launcher_path),
        TEXT_MEMBER(R, m_suite_msgsys_path),
        TEXT_MEMBER(R, m_community_url),
        TEXT_MEMBER(R, m_service_name),
        TEXT_MEMBER(R, m_service_end_point),
        TEXT_MEMBER(R, m_update_end_point),
        TEXT_MEMBER(R, m_update_url),
        INT_MEMBER(R, m_used_flag),
        {L"class_version",
         [](R& r, const std::wstring& m, const std::wstring& v) {
             r.m_class_version = static_cast<unsigned>(number(m, v));
         }},
        {L"m_parameters",
         [](R& r, const std::wstring&, const std::wstring& v) { r.m_parameters = narrow(v); }},
        {L"m_update_paths",
         [](R& r, const std::wstring& m, const std::wstring& v) {
             // "Installer|I|setup.msi|0|1" stores three texts, then 0 and 1 as numbers. Each entry
             // is appended, so repeated lines keep their order in the list.
             const std::vector<std::wstring> f = fields(v, 5, m);
             r.m_update_paths.push_back(
                 {f[0], f[1], f[2], static_cast<int>(number(m, f[3])), static_cast<int>(number(m, f[4]))});
         }},
        {L"m_proxy.m_proxy_enabled",
         [](R& r, const std::wstring& m, const std::wstring& v) {
             // Any number other than zero switches the proxy on; a word such as "true" is refused
             // by number().
             r.m_proxy.m_proxy_enabled = number(m, v) != 0;
         }},
        {L"m_proxy.m_proxy_server",
         [](R& r, const std::wstring&, const std::wstring& v) { r.m_proxy.m_proxy_server = v; }},
        {L"m_proxy.m_proxy_port",
         [](R& r, const std::wstring& m, const std::wstring& v) {
             r.m_proxy.m_proxy_port = static_cast<uint16_t>(number(m, v));
         }},
    };
    return setters;
}

const std::map<std::wstring, setter<config::spyware_impl>>& product_setters()
{
    using R = config::spyware_impl;
    static const std::map<std::wstring, setter<R>> setters = {
        TEXT_MEMBER(R, m_language),
        INT_MEMBER(R, m_active_real_time_scanner_enabled),
        INT_MEMBER(R, m_automatic_update_enabled),
        INT_MEMBER(R, m_scheduled_scanning_enabled),
        INT_MEMBER(R, m_is_enabled_toolkit_messaging),
        INT_MEMBER(R, m_is_system_drive_scanned),
        TEXT_MEMBER(R, m_drives_to_scan),
        INT_MEMBER(R, m_scan_memory),
        INT_MEMBER(R, m_scan_network_drives),
        INT_MEMBER(R, m_game_mode),
        INT_MEMBER(R, m_start_counter),
        INT_MEMBER(R, m_detect_spyware_mask),
        INT_MEMBER(R, m_auto_quarantine),
        INT_MEMBER(R, m_total_quarantined),
        INT_MEMBER(R, m_total_scanned),
        INT_MEMBER(R, m_max_file_size_measure),
        TEXT_MEMBER(R, m_virus_folder_name),
        INT_MEMBER(R, m_check_exchange_mails),
        INT_MEMBER(R, m_move_as_read),
        {L"m_outlook_virus_folder_id",
         [](R& r, const std::wstring& m, const std::wstring& v) {
             // The first field is the key and the second its value, so a later line with the same
             // key replaces the earlier value.
             const std::vector<std::wstring> f = fields(v, 2, m);
             r.m_outlook_virus_folder_id[f[0]] = f[1];
         }},
    };
    return setters;
}

const std::map<std::wstring, setter<config::spyware_sys_impl>>& product_sys_setters()
{
    using R = config::spyware_sys_impl;
    static const std::map<std::wstring, setter<R>> setters = {
        TEXT_MEMBER(R, m_suite_opposite_file_name),
    };
    return setters;
}

// Names must match exactly, including case. For a plain member given twice the last entry wins.
// When an entry throws, those before it have already changed the record, so a caller should drop
// the record on failure.
template <class Record>
void apply_with(const std::map<std::wstring, setter<Record>>& setters, const description& entries,
                Record& record)
{
    for (const auto& entry : entries) {
        auto found = setters.find(entry.first);
        if (found == setters.end()) throw std::runtime_error("unknown member: " + narrow(entry.first));
        found->second(record, entry.first, entry.second);
    }
}

} // namespace

description read_description(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the description " + narrow(path));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Left in place, the mark would become part of the first line, and its name or leading "#"
    // would no longer be recognised.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::wistringstream lines(replay::unicode::to_wide(bytes, CP_UTF8));
    description entries;
    int number = 0;
    for (std::wstring line; std::getline(lines, line);) {
        // Blank and comment lines are counted too, so the number in an error matches what an
        // editor shows.
        ++number;
        line = trim(line);
        if (line.empty() || line[0] == L'#') continue;
        // Only the first equals sign separates, so "m_parameters = x=1" gives the value "x=1". An
        // empty value is accepted. An empty name passes here and is refused by apply as an unknown
        // member.
        const size_t equals = line.find(L'=');
        if (equals == std::wstring::npos)
            throw std::runtime_error("line " + std::to_string(number) + ": expected member = value");
        entries.emplace_back(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
    }
    return entries;
}

// The record's type picks the overload and with it the table, so a name valid for one kind of file
// is unknown for another.
void apply(const description& entries, config::suite_impl& record)
{
    apply_with(suite_setters(), entries, record);
}

void apply(const description& entries, config::spyware_impl& record)
{
    apply_with(product_setters(), entries, record);
}

void apply(const description& entries, config::spyware_sys_impl& record)
{
    apply_with(product_sys_setters(), entries, record);
}

} // namespace installer
