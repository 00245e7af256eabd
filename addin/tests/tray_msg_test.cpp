// The message the add-in sends the tray for a deleted attachment: one word after the
// command, the names escaped so that the tray's XML parser gives them back whole, or cut
// to what the tray program can be started with.
#include "tray/TrayMsg.h"

#include <gtest/gtest.h>

#include <string>

TEST(tray_msg, attach_deleted_writes_both_names_escaped_in_one_word)
{
    const struct {
        const wchar_t* file;
        const wchar_t* threat;
        const wchar_t* payload;
    } cases[] = {
        {L"eicar.com", L"EICAR-Test-File",
         L"<r><file>eicar.com</file><infection>EICAR-Test-File</infection></r>"},
        {L"a&b<c>.com", L"W32/X&Y",
         L"<r><file>a&amp;b&lt;c&gt;.com</file><infection>W32/X&amp;Y</infection></r>"},
        {L"my file.com", L"Two\tWords",
         L"<r><file>my&#32;file.com</file><infection>Two&#9;Words</infection></r>"},
        {L"line\r\nbreak.com", L"", L"<r><file>line&#13;&#10;break.com</file><infection></infection></r>"},
        {L"\u00c4rger \"quoted\".doc", L"x",
         L"<r><file>\u00c4rger&#32;\"quoted\".doc</file><infection>x</infection></r>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(L"/attach_deleted ") + c.payload,
                  tray::MsgAttachDeleted(c.file, c.threat).get_command_line())
            << c.payload;
}

namespace {

// The names in a command line as the tray's XML parser gives them back.
std::wstring decoded(const std::wstring& text)
{
    std::wstring out;
    for (size_t at = 0; at < text.size();) {
        if (text[at] != L'&') {
            out += text[at++];
            continue;
        }
        const size_t end = text.find(L';', at);
        const std::wstring reference = text.substr(at + 1, end - at - 1);
        if (reference == L"amp")
            out += L'&';
        else if (reference == L"lt")
            out += L'<';
        else if (reference == L"gt")
            out += L'>';
        else if (reference[0] == L'#')
            out += static_cast<wchar_t>(std::stoul(reference.substr(1)));
        else
            ADD_FAILURE() << "unknown reference";
        at = end + 1;
    }
    return out;
}

// The text of an element of the payload; fails when the payload is not whole.
std::wstring element(const std::wstring& line, const std::wstring& name)
{
    const std::wstring open = L"<" + name + L">";
    const size_t start = line.find(open);
    const size_t end = line.find(L"</" + name + L">");
    if (start == std::wstring::npos || end == std::wstring::npos || end < start) {
        ADD_FAILURE() << "no whole <" << std::string(name.begin(), name.end()) << ">";
        return std::wstring();
    }
    const std::wstring text = line.substr(start + open.size(), end - start - open.size());
    EXPECT_EQ(std::wstring::npos, text.find_first_of(L"<> \t\r\n"));
    return decoded(text);
}

std::wstring repeated(const std::wstring& unit, int times)
{
    std::wstring text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

// The name as the tray gets it: whole, or its beginning (never half a character) and an
// ellipsis.
void expect_whole_or_cut(const std::wstring& original, const std::wstring& received)
{
    if (received == original) return;
    ASSERT_FALSE(received.empty());
    ASSERT_EQ(L'\u2026', received.back());
    const std::wstring kept = received.substr(0, received.size() - 1);
    EXPECT_EQ(original.substr(0, kept.size()), kept);
    EXPECT_FALSE(!kept.empty() && kept.back() >= 0xD800 && kept.back() <= 0xDBFF);
}

} // namespace

TEST(tray_msg, attach_deleted_cuts_long_names_so_that_the_tray_can_be_started_with_them)
{
    const std::wstring pair = L"\U0001F600"; // two UTF-16 units: the cut falls between pairs
    const struct {
        std::wstring file;
        std::wstring threat;
    } cases[] = {
        {std::wstring(40000, L'a'), L"EICAR-Test-File"},
        {L"x" + std::wstring(9000, L' ') + L".exe", L"EICAR-Test-File"}, // five characters each
        {std::wstring(20000, L'&'), L"W32/X&Y"},
        {L"b" + repeated(pair, 20000), L"t"},
        {L"a.com", std::wstring(50000, L'<')},
        {std::wstring(30000, L'f'), std::wstring(30000, L't')},
    };
    for (const auto& c : cases) {
        const std::wstring line = tray::MsgAttachDeleted(c.file, c.threat).get_command_line();
        EXPECT_LE(line.size(), tray::TrayMsg::max_command_line);
        ASSERT_EQ(0u, line.find(L"/attach_deleted <r><file>"));
        EXPECT_EQ(line.size() - 4, line.rfind(L"</r>"));
        expect_whole_or_cut(c.file, element(line, L"file"));
        expect_whole_or_cut(c.threat, element(line, L"infection"));
    }
    // A name that fits is never cut.
    EXPECT_EQ(std::wstring(31000, L'a'),
              element(tray::MsgAttachDeleted(std::wstring(31000, L'a'), L"x").get_command_line(), L"file"));
}
