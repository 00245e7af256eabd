#pragma once
// The version resource of one file.
#include <windows.h>

#include <string>
#include <vector>

namespace util {

class FileVersionInfo {
public:
    FileVersionInfo() = default;
    virtual ~FileVersionInfo() = default;
    FileVersionInfo(const FileVersionInfo&) = delete; // the translation table points into the block
    FileVersionInfo& operator=(const FileVersionInfo&) = delete;

    // The file of a loaded module; false for a null module.
    bool open_module(HMODULE module);
    // False (and the object empty) when the file has no valid version block or no translation.
    bool open(const std::wstring& path);

    // CompanyName in the first translation; empty when absent.
    std::wstring company_name() const;

private:
    struct translation {
        WORD language;
        WORD code_page;
    };

    void reset();
    std::wstring string_value(const wchar_t* name) const;

    VS_FIXEDFILEINFO fixed_{};
    std::vector<BYTE> block_;
    const translation* translations_ = nullptr; // inside block_
    size_t translation_count_ = 0;
    size_t translation_in_use_ = 0;
    bool valid_ = false;
};

} // namespace util
