#pragma once
// Reading the traces of the stand-ins (the host program's UIHOST_TRACE, the recorders'
// STANDIN_RECORD_FILE): UTF-8 text, one "\n"-ended line per call.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/file_contents.h"

namespace ui_test {

// The complete lines of the file; empty when it does not exist.
inline std::vector<std::string> recorded_lines(const std::wstring& path)
{
    const std::string bytes = test_support::read_shared(path, std::string());
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

// Polls until the file holds at least `count` lines; the lines then, or the fewer there
// were when the time ran out.
inline std::vector<std::string> wait_for_lines(const std::wstring& path, size_t count,
                                               DWORD timeout_ms = 60000)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        std::vector<std::string> lines = recorded_lines(path);
        if (lines.size() >= count || GetTickCount64() - start >= timeout_ms) return lines;
        Sleep(50);
    }
}

// Polls until some line holds `text`; that line, or empty after the time-out.
inline std::string wait_for_line_containing(const std::wstring& path, const std::string& text,
                                            DWORD timeout_ms = 60000)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        for (const std::string& line : recorded_lines(path))
            if (line.find(text) != std::string::npos) return line;
        if (GetTickCount64() - start >= timeout_ms) return std::string();
        Sleep(50);
    }
}

inline std::string dump(const std::wstring& path)
{
    std::string text;
    for (const std::string& line : recorded_lines(path)) text += "  " + line + "\n";
    return text;
}

} // namespace ui_test
