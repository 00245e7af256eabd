// The message the add-in sends the tray for a deleted attachment: one word after the
// command, the names escaped so that the tray's XML parser gives them back whole.
#include "tray/TrayMsg.h"

#include <gtest/gtest.h>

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
