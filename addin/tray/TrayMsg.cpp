#include "tray/TrayMsg.h"

#include <cwctype>

namespace tray {
namespace {

std::wstring escaped(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'&')
            out += L"&amp;";
        else if (c == L'<')
            out += L"&lt;";
        else if (c == L'>')
            out += L"&gt;";
        else if (std::iswspace(c))
            out += L"&#" + std::to_wstring(static_cast<unsigned>(c)) + L";";
        else
            out += c;
    }
    return out;
}

} // namespace

MsgAttachDeleted::MsgAttachDeleted(const std::wstring& file_name, const std::wstring& threat_name)
    : file_name_(file_name), threat_name_(threat_name)
{}

std::wstring MsgAttachDeleted::get_command_line() const
{
    return L"/attach_deleted <r><file>" + escaped(file_name_) + L"</file><infection>" +
           escaped(threat_name_) + L"</infection></r>";
}

} // namespace tray
