/*
 * Turns the value structs into one-line text and assigns single fields from a name and a text. The
 * describe overloads build on number, list and quote, and nested values go through their own
 * overload. For assignment the field name picks a member, then the text is stored as it is, split
 * at commas or parsed as a number that must fit the member. The two formats differ, so a list
 * printed by describe does not read back as the same list.
 */
#include "engine/common/values.h"

#include <cwchar>
#include <limits>

namespace standins::engine {
namespace {

std::wstring number(int64_t v)
{
    return std::to_wstring(v);
}

// The quotes keep items apart even when one contains a comma; an empty list prints as [].
std::wstring list(const text_list& items)
{
    std::wstring out = L"[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += L", ";
        out += quote(items[i]);
    }
    return out + L"]";
}

// Empty text means no items, yet empty pieces are kept: a,,b gives three items, the middle one
// empty. Spaces stay part of an item, and a comma cannot be escaped.
text_list split_list(const std::wstring& text)
{
    text_list out;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(L',', start);
        out.push_back(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    return out;
}

// Stores the number only if the member's type can hold it; on failure the field keeps its old
// value. For a signed 32-bit field 2147483647 is stored, while 2147483648 and 0xFFFFFFFF are
// refused.
template <class T> bool assign_number(T& field, const std::wstring& text)
{
    int64_t v = 0;
    if (!parse_integer(text, v)) return false;
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) && std::numeric_limits<T>::is_signed)
        return false;
    if (!std::numeric_limits<T>::is_signed && v < 0) return false;
    // Only narrower types are compared with their maximum, since the largest unsigned 64-bit value
    // would turn into -1 as int64_t.
    if (sizeof(T) < 8 && v > static_cast<int64_t>(std::numeric_limits<T>::max())) return false;
    field = static_cast<T>(v);
    return true;
}

// False stands for both an unknown name and a number that does not parse or fit; v is unchanged in
// either case.
bool assign_options_field(scan_options_value& v, const std::wstring& f, const std::wstring& t)
{
    if (f == L"scan_memory") return assign_number(v.scan_memory, t);
    if (f == L"scan_local_machine") return assign_number(v.scan_local_machine, t);
    // The comma operator makes the assignment first and then returns true, since any text can be
    // split.
    if (f == L"paths") return v.paths = split_list(t), true;
    if (f == L"scan_type") return assign_number(v.scan_type, t);
    if (f == L"heu_level") return assign_number(v.heu_level, t);
    if (f == L"use_extensions") return assign_number(v.use_extensions, t);
    if (f == L"detect_spyware") return assign_number(v.detect_spyware, t);
    if (f == L"detect_viruses") return assign_number(v.detect_viruses, t);
    if (f == L"try_disinfect") return assign_number(v.try_disinfect, t);
    if (f == L"detect_only") return assign_number(v.detect_only, t);
    return false;
}

} // namespace

// Escapes quotes, backslashes and line breaks, so the result stays on one line and its end can be
// found. C:\new turns into "C:\\new", quotes included.
std::wstring quote(const std::wstring& text)
{
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        // Adds only the escaping backslash; the character itself follows from the last branch
        // below.
        if (c == L'"' || c == L'\\') out += L'\\';
        if (c == L'\r')
            out += L"\\r";
        else if (c == L'\n')
            out += L"\\n";
        else
            out += c;
    }
    return out + L"\"";
}

// The labels are the same names that assign_field accepts, so a rename has to be made in both
// places.
std::wstring describe(const settings_value& v)
{
    return L"engine_version=" + quote(v.engine_version) + L", engine_def_version=" +
           quote(v.engine_def_version) + L", engine_def_date=" + number(v.engine_def_date) +
           L", detect_spyware=" + number(v.detect_spyware) + L", detect_viruses=" + number(v.detect_viruses) +
           L", use_exclusions=" + number(v.use_exclusions) + L", aux_list=" + list(v.aux_list) +
           L", use_extensions=" + number(v.use_extensions) + L", extensions=" + list(v.extensions) +
           L", ap_scan_archives=" + number(v.ap_scan_archives) + L", ap_max_scan_file_size=" +
           number(v.ap_max_scan_file_size) + L", ap_max_scan_arc_size=" + number(v.ap_max_scan_arc_size) +
           L", ap_scan_type=" + number(v.ap_scan_type) + L", ap_heu_level=" + number(v.ap_heu_level) +
           L", ap_try_disinfect=" + number(v.ap_try_disinfect) + L", ap_detect_only=" +
           number(v.ap_detect_only) + L", update_url=" + quote(v.update_url) + L", use_proxy=" +
           number(v.use_proxy) + L", proxy_host=" + quote(v.proxy_host) + L", proxy_port=" +
           number(v.proxy_port) + L", proxy_user=" + quote(v.proxy_user) + L", proxy_password=" +
           quote(v.proxy_password) + L", is_automatic=" + number(v.is_automatic);
}

std::wstring describe(const scan_options_value& v)
{
    return L"scan_memory=" + number(v.scan_memory) + L", scan_local_machine=" + number(v.scan_local_machine) +
           L", paths=" + list(v.paths) + L", scan_type=" + number(v.scan_type) + L", heu_level=" +
           number(v.heu_level) + L", use_extensions=" + number(v.use_extensions) + L", detect_spyware=" +
           number(v.detect_spyware) + L", detect_viruses=" + number(v.detect_viruses) + L", try_disinfect=" +
           number(v.try_disinfect) + L", detect_only=" + number(v.detect_only);
}

// The braces set the nested options apart, as further schedule fields follow them on the same
// line.
std::wstring describe(const schedule_value& v)
{
    return L"mode=" + number(v.mode) + L", time=" + number(v.time) + L", weekdays=" + number(v.weekdays) +
           L", day_of_month=" + number(v.day_of_month) + L", scan_options={" + describe(v.scan_options) +
           L"}, enabled=" + number(v.enabled) + L", last_scan_time=" + number(v.last_scan_time);
}

std::wstring describe(const exclusions_value& v)
{
    std::wstring files = L"[";
    for (size_t i = 0; i < v.files.size(); ++i) {
        if (i) files += L", ";
        files += L"{key=" + quote(v.files[i].key) + L", name=" + quote(v.files[i].name) + L"}";
    }
    return L"folders=" + list(v.folders) + L", files=" + files + L"]";
}

std::wstring describe(const infection_value& v)
{
    return L"object=" + quote(v.object) + L", name=" + quote(v.name) + L", details=" + list(v.details) +
           L", action=" + number(v.action) + L", status=" + number(v.status) + L", kind=" + number(v.kind);
}

// The braces mark where one item ends when the vector overload strings several together.
std::wstring describe(const quarantine_item_value& v)
{
    return L"{folder=" + quote(v.folder) + L", file_name=" + quote(v.file_name) + L", infection_name=" +
           quote(v.infection_name) + L", number=" + std::to_wstring(v.number) + L", time=" + number(v.time) +
           L", unique_name=" + quote(v.unique_name) + L"}";
}

std::wstring describe(const std::vector<quarantine_item_value>& items)
{
    std::wstring out = L"[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += L", ";
        out += describe(items[i]);
    }
    return out + L"]";
}

// Accepts decimal digits, or hexadecimal ones after 0x or 0X: no sign, no spaces, no empty text.
// The value is written only on success. A bare 0x is too short for the prefix test and fails as
// decimal at the x.
bool parse_unsigned(const std::wstring& text, uint64_t& value)
{
    if (text.empty()) return false;
    const wchar_t* s = text.c_str();
    int base = 10;
    if (text.size() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
        base = 16;
        s += 2;
    }
    uint64_t v = 0;
    for (; *s; ++s) {
        unsigned digit;
        if (*s >= L'0' && *s <= L'9')
            digit = *s - L'0';
        else if (base == 16 && *s >= L'a' && *s <= L'f')
            digit = *s - L'a' + 10;
        else if (base == 16 && *s >= L'A' && *s <= L'F')
            digit = *s - L'A' + 10;
        else
            return false;
        // Tests before multiplying, as the product itself could wrap unnoticed. With v at
        // 1844674407370955161 in base 10, a next digit of 5 gives the largest 64-bit value and
        // passes, while 6 lowers the limit to 1844674407370955160 and is refused.
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / base) return false;
        v = v * base + digit;
    }
    value = v;
    return true;
}

bool parse_integer(const std::wstring& text, int64_t& value)
{
    // The minus is cut off before the digits are parsed, so -0x10 gives -16, while a lone minus
    // and --5 fail.
    bool negative = !text.empty() && text[0] == L'-';
    uint64_t v = 0;
    if (!parse_unsigned(negative ? text.substr(1) : text, v)) return false;
    if (negative) {
        // A negative number may reach one further than the positive maximum: the magnitude
        // 9223372036854775808 is allowed.
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return false;
        // Negates while still unsigned, where wrapping is well defined; the smallest int64_t has
        // no positive counterpart to negate.
        value = static_cast<int64_t>(0 - v);
    } else {
        // Hexadecimal texts such as 0xFFFFFFFFFFFFFFFF wrap, as raw values do.
        value = static_cast<int64_t>(v);
    }
    return true;
}

// Texts are stored unchanged, even when empty, while lists are split and numbers checked. Names
// must match exactly, including case.
bool assign_field(settings_value& v, const std::wstring& f, const std::wstring& t)
{
    if (f == L"engine_version") return v.engine_version = t, true;
    if (f == L"engine_def_version") return v.engine_def_version = t, true;
    if (f == L"engine_def_date") return assign_number(v.engine_def_date, t);
    if (f == L"detect_spyware") return assign_number(v.detect_spyware, t);
    if (f == L"detect_viruses") return assign_number(v.detect_viruses, t);
    if (f == L"use_exclusions") return assign_number(v.use_exclusions, t);
    if (f == L"aux_list") return v.aux_list = split_list(t), true;
    if (f == L"use_extensions") return assign_number(v.use_extensions, t);
    if (f == L"extensions") return v.extensions = split_list(t), true;
    if (f == L"ap_scan_archives") return assign_number(v.ap_scan_archives, t);
    if (f == L"ap_max_scan_file_size") return assign_number(v.ap_max_scan_file_size, t);
    if (f == L"ap_max_scan_arc_size") return assign_number(v.ap_max_scan_arc_size, t);
    if (f == L"ap_scan_type") return assign_number(v.ap_scan_type, t);
    if (f == L"ap_heu_level") return assign_number(v.ap_heu_level, t);
    if (f == L"ap_try_disinfect") return assign_number(v.ap_try_disinfect, t);
    if (f == L"ap_detect_only") return assign_number(v.ap_detect_only, t);
    if (f == L"update_url") return v.update_url = t, true;
    if (f == L"use_proxy") return assign_number(v.use_proxy, t);
    if (f == L"proxy_host") return v.proxy_host = t, true;
    if (f == L"proxy_port") return assign_number(v.proxy_port, t);
    if (f == L"proxy_user") return v.proxy_user = t, true;
    if (f == L"proxy_password") return v.proxy_password = t, true;
    if (f == L"is_automatic") return assign_number(v.is_automatic, t);
    return false;
}

bool assign_field(schedule_value& v, const std::wstring& f, const std::wstring& t)
{
    if (f == L"mode") return assign_number(v.mode, t);
    if (f == L"time") return assign_number(v.time, t);
    if (f == L"weekdays") return assign_number(v.weekdays, t);
    if (f == L"day_of_month") return assign_number(v.day_of_month, t);
    if (f == L"enabled") return assign_number(v.enabled, t);
    if (f == L"last_scan_time") return assign_number(v.last_scan_time, t);
    // Names that are not the schedule's own are tried on its scan options, so heu_level is given
    // without a prefix and sets v.scan_options.heu_level.
    return assign_options_field(v.scan_options, f, t);
}

bool assign_field(infection_value& v, const std::wstring& f, const std::wstring& t)
{
    if (f == L"object") return v.object = t, true;
    if (f == L"name") return v.name = t, true;
    // The new list replaces the old one; empty text clears it.
    if (f == L"details") return v.details = split_list(t), true;
    if (f == L"action") return assign_number(v.action, t);
    if (f == L"status") return assign_number(v.status, t);
    if (f == L"kind") return assign_number(v.kind, t);
    return false;
}

} // namespace standins::engine
