#pragma once
// A child mode that records how it was started: "--child record_arguments <file> ..."
// writes its whole command line and then each further argument, one per line (UTF-16),
// to <file>. The file appears complete or not at all.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

TEST_CHILD(record_arguments)
{
    if (args.empty()) return 2;
    std::wstring text = GetCommandLineW();
    for (size_t i = 1; i < args.size(); ++i) text += L"\n" + args[i];
    const std::wstring part = args[0] + L".part";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    BOOL ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return ok && MoveFileExW(part.c_str(), args[0].c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}

namespace test_support {

// The lines a record_arguments child wrote (its command line first); empty when no
// record appeared within the time-out.
inline std::vector<std::wstring> wait_for_recorded_arguments(const std::wstring& file,
                                                             DWORD timeout_ms = 60000)
{
    for (DWORD waited = 0;; waited += 50) {
        HANDLE handle =
            CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            std::wstring text(GetFileSize(handle, nullptr) / sizeof(wchar_t), L'\0');
            DWORD read = 0;
            ReadFile(handle, &text[0], static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr);
            CloseHandle(handle);
            std::vector<std::wstring> lines;
            size_t start = 0;
            for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
                lines.push_back(text.substr(start, end - start));
            lines.push_back(text.substr(start));
            return lines;
        }
        if (waited >= timeout_ms) return {};
        Sleep(50);
    }
}

} // namespace test_support
