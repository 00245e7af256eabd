#pragma once
// Whole-file reads and writes for tests that check what a program left on disk.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// Empty when the file cannot be opened.
inline std::string read_all(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's contents.
inline void write_all(const std::wstring& path, const std::string& bytes)
{
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads a file another handle may still be writing, renaming or deleting (a log
// file in use); `when_missing` when it cannot be opened.
inline std::string read_shared(const std::wstring& path, const std::string& when_missing = "<missing>")
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return when_missing;
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

} // namespace test_support
