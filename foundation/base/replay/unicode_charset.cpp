/*
 * Maps a declared charset name to a code page number in three steps. The name is normalised, then
 * looked up as a whole in the alias table, and if that fails it is matched against prefixes whose
 * trailing number is added to a base. Aliases must come first, because they hold the exceptions to
 * the prefix arithmetic. A name that passes through all steps without a match gives -1.
 */
#include "replay/unicode_charset.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

namespace replay {
namespace unicode {
namespace {

struct alias {
    const char* name;
    int codepage;
};

// Normalised names (lower case, no "-" or "_"). Where a name appears twice the first
// entry counts.
const alias aliases[] = {
    {"ascii", -1},
    {"usascii", -1},
    {"isoir6", 1252},
    {"isoir100", 1252},
    {"iso646us", 1252},
    {"utf8", 65001},
    {"unicode11utf8", 65001},
    {"unicode20utf8", 65001},
    {"utf7", 65000},
    {"unicode11utf7", 65000},
    {"unicode20utf7", 65000},
    {"asmo780", 780},
    {"arabic", 28596},
    {"csisolatinarabic", 28596},
    {"ecma114", 28596},
    {"isoir127", 28596},
    {"isoir110", 28594},
    {"gb18030", 54936},
    {"csgb2312", 936},
    {"csgb231280", 936},
    {"csiso58gb231280", 936},
    {"cngb", 936},
    {"gbk", 936},
    {"gb2312", 936},
    {"gb231280", 936},
    {"isoir58", 936},
    {"hzgb2312", 52936},
    {"xmacchinesesimp", 52936},
    {"big5", 950},
    {"cnbig5", 950},
    {"csbig5", 950},
    {"xxbig5", 950},
    {"xchinesecns", 20000},
    {"xchineseeten", 20002},
    {"euccn", 51936},
    {"cseuccn", 51936},
    {"xeuccn", 51936},
    {"csisolatincyrillic", 28595},
    {"cyrillic", 28595},
    {"isoir144", 28595},
    {"koi", 20866},
    {"koi8", 20866},
    {"koi8r", 20866},
    {"koi8u", 21866},
    {"koi8ru", 21866},
    {"isoir101", 28592},
    {"isoir100", 28591}, // shadowed by the 1252 entry above
    {"xeuropa", 29001},
    {"xeuropa", 29001},
    {"xia5german", 20106},
    {"xia5swedish", 20107},
    {"xia5norwegian", 20108},
    {"csisolatingreek", 28597},
    {"ecma118", 28597},
    {"elot928", 28597},
    {"greek", 28597},
    {"greek8", 28597},
    {"isoir126", 28597},
    {"xmacgreek", 10006},
    {"csisolatinhebrew", 28598},
    {"hebrew", 28598},
    {"isoir138", 28598},
    {"visual", 28598},
    {"iso88598i", 38598},
    {"logical", 38598},
    {"xisciias", 10079},
    {"xmacicelandic", 10079},
    {"xisciide", 57003},
    {"xisciita", 57004},
    {"xisciite", 57005},
    {"xisciibe", 57006},
    {"xisciior", 57007},
    {"xisciika", 57008},
    {"xisciima", 57009},
    {"xisciigu", 57010},
    {"xisciipa", 57011},
    {"csiso2022jp", 50221},
    {"iso2022jp", 50221},
    {"csshiftjis", 932},
    {"cswindows31j", 932},
    {"mskanji", 932},
    {"shiftjis", 932},
    {"xsjis", 932},
    {"eucjp", 51932},
    {"cseucjp", 51932},
    {"xeucjp", 51932},
    {"ksc5601", 949},
    {"ksc56011987", 949},
    {"csksc5601", 949},
    {"csksc56011987", 949},
    {"isoir149", 949},
    {"isoir149", 949},
    {"korean", 949},
    {"johab", 1361},
    {"euckr", 51949},
    {"cseuckr", 51949},
    {"xcseuckr", 51949},
    {"tis620", 874},
    {"isoir148", 1254},
    {"macintosh", 10000},
    {"xmacjapanese", 10001},
    {"xmacchinesetrad", 10002},
    {"xmackorean", 10003},
    {"xmacarabic", 10004},
    {"xmachebrew", 10005},
    {"xmaccyrillic", 10007},
    {"xmacce", 10029},
};

const std::map<std::string, int>& alias_table()
{
    // Built on the first call and shared afterwards; C++ makes this initialisation run once even
    // when threads race for it. A repeated name keeps its first value, so "isoir100" gives 1252.
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> t;
        for (const alias& a : aliases) t.emplace(a.name, a.codepage); // keeps the first
        return t;
    }();
    return table;
}

// With base 28590, "iso-8859-2" becomes "iso88592" and gives 28590 + 2 = 28592. With base 0 the
// number is the code page itself, as in "windows-1251".
struct prefix_rule {
    const char* prefix;
    int base;
};

// Tried in this order; the number after the prefix is added to the base.
const prefix_rule prefix_rules[] = {
    {"iso8859", 28590}, {"latin", 28590}, {"csisolatin", 28590}, {"windows", 0}, {"dos", 0},
    {"ibm", 0},         {"cp", 0},
};

// Lowers ASCII letters by hand, so the locale has no influence. Other characters, blanks and
// colons included, stay in the name and can prevent an alias match. Keys in the alias table must
// be written in this form or they are not found.
std::string normalise(const std::string& charset)
{
    std::string out;
    out.reserve(charset.size());
    for (char c : charset) {
        if (c == '-' || c == '_') continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// The number after a prefix as atoi reads it (leading digits; none gives 0). A number
// too large for a code page makes the name unknown rather than wrap around.
int number_after(const std::string& text, size_t offset, int base)
{
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one.
    errno = 0;
    // Reading stops at the first character that is no digit: "ISO_8859-1:1987" arrives here as
    // "1:1987" after the prefix and gives 1, hence 28591.
    long long n = std::strtoll(text.c_str() + offset, nullptr, 10);
    if (errno == ERANGE) return -1;
    n += base;
    if (n < INT_MIN || n > INT_MAX) return -1;
    return static_cast<int>(n);
}

} // namespace

int charset_to_codepage(const std::string& charset)
{
    const std::string name = normalise(charset);
    const auto& table = alias_table();
    auto found = table.find(name);
    // "iso-8859-8-i" ends here with 38598; the prefix rule would read just the 8 and give 28598.
    if (found != table.end()) return found->second;
    for (const prefix_rule& rule : prefix_rules) {
        const size_t length = std::char_traits<char>::length(rule.prefix);
        // The first matching prefix decides, even without a number after it: "latin" alone gives
        // 28590. A name shorter than the prefix simply compares unequal.
        if (name.compare(0, length, rule.prefix) == 0) return number_after(name, length, rule.base);
    }
    return -1;
}

} // namespace unicode
} // namespace replay
