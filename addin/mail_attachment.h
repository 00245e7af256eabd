#pragma once
// The bytes of one by-value attachment, copied on Outlook's thread so the worker can scan
// them without touching a COM object.
#include <cstdint>
#include <string>
#include <vector>

struct mail_attachment {
    std::vector<unsigned char> bytes;
    int32_t number = 0; // position in the mail's attachment list, 1-based
    std::wstring file_name;
};
