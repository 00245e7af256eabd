#include "replay/unicode_charset.h"

#include <gtest/gtest.h>

#include <string>

TEST(charset_to_codepage, resolves_aliases_prefixes_and_unknown_names)
{
    const struct {
        const char* charset;
        int codepage;
    } cases[] = {
        // the documented examples
        {"ISO-8859-2", 28592},
        {"Windows-1251", 1251},
        {"latin1", 28591},
        {"x-mac-ce", 10029},
        {"US-ASCII", -1},
        {"koi8_r", 20866},
        {"no-such-charset", -1},
        // aliases, including one inserted twice with different values (the first stays)
        {"UTF-8", 65001},
        {"utf-7", 65000},
        {"ISO_IR-100", 1252},
        {"iso-ir-149", 949},
        {"x-europa", 29001},
        {"Shift_JIS", 932},
        {"GB2312", 936},
        {"Big5", 950},
        {"EUC-KR", 51949},
        {"iso-8859-8-i", 38598}, // alias, before the prefix rule would give 28598
        {"csISOLatinCyrillic", 28595},
        {"ascii", -1},
        // prefixes, tried in order; the number is read as atoi reads it
        {"iso-8859-15", 28605},
        {"csisolatin5", 28595},
        {"cp1250", 1250},
        {"CP-850", 850},
        {"ibm866", 866},
        {"dos-862", 862},
        {"windows-1252x", 1252},
        {"windows", 0},
        {"latin", 28590},
        {"cpx", 0},
        {"windows-99999999999999999999", -1}, // out of range, not wrapped around
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.codepage, replay::unicode::charset_to_codepage(c.charset)) << c.charset;
}
