#include "tray/TrayMsg.h"

#include <cwctype>

namespace tray {
namespace {

const wchar_t ellipsis = L'\u2026';

std::wstring escaped(wchar_t c)
{
    if (c == L'&') return L"&amp;";
    if (c == L'<') return L"&lt;";
    if (c == L'>') return L"&gt;";
    if (std::iswspace(c)) return L"&#" + std::to_wstring(static_cast<unsigned>(c)) + L";";
    return std::wstring(1, c);
}

bool is_high_surrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The text escaped in at most `limit` (> 0) characters: whole, or cut between two
// characters (never inside a reference or a surrogate pair) and ended with an ellipsis.
std::wstring escaped_within(const std::wstring& text, size_t limit)
{
    std::wstring out;
    size_t cut = 0; // the last place to cut with room for the ellipsis after it
    for (size_t i = 0; i < text.size(); ++i) {
        out += escaped(text[i]);
        if (out.size() > limit) {
            out.resize(cut);
            return out + ellipsis;
        }
        const bool inside_pair =
            is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1]);
        if (!inside_pair && out.size() < limit) cut = out.size();
    }
    return out;
}

} // namespace

MsgAttachDeleted::MsgAttachDeleted(const std::wstring& file_name, const std::wstring& threat_name)
    : file_name_(file_name), threat_name_(threat_name)
{}

std::wstring MsgAttachDeleted::get_command_line() const
{
    const std::wstring command = L"/attach_deleted <r><file>";
    const std::wstring between = L"</file><infection>";
    const std::wstring end = L"</infection></r>";
    const size_t room = max_command_line - command.size() - between.size() - end.size();
    // The threat's name takes at most half; the file's name what is left.
    const std::wstring threat = escaped_within(threat_name_, room / 2);
    return command + escaped_within(file_name_, room - threat.size()) + between + threat + end;
}

} // namespace tray
