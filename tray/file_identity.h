#pragma once
// One state of a file, told apart from another without reading it: its size and its
// write and creation times. What the tray learned about an installer package (its
// signature verdict, its version) is kept while the package keeps its identity.
#include <windows.h>

#include <string>

struct file_identity {
    bool known = false; // false when the attributes could not be read
    ULONGLONG size = 0;
    ULONGLONG written = 0;
    ULONGLONG created = 0;

    static file_identity of(const std::wstring& path);
    bool operator==(const file_identity& other) const
    {
        return known == other.known && size == other.size && written == other.written &&
               created == other.created;
    }
};
