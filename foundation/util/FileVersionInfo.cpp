/*
 * Loads a file's version resource into one memory block and answers string queries from it. open
 * fills block_, copies the fixed header out and points translations_ into the block; string_value
 * then builds its lookup path from the translation in use. As long as valid_ is false, queries
 * give an empty string.
 */
#include "util/FileVersionInfo.h"

#include "util/string_format.h"

namespace util {

bool FileVersionInfo::open_module(HMODULE module)
{
    if (!module) return false;
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A path that does not fit is cut and reported with the full buffer size, so a length of
    // MAX_PATH means failure too.
    if (length == 0 || length >= MAX_PATH) return false;
    return open(std::wstring(path, length));
}

bool FileVersionInfo::open(const std::wstring& path)
{
    // Must come before the block is resized: translations_ points into the old contents.
    reset();
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
    if (size == 0) return false;
    block_.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block_.data())) {
        reset();
        return false;
    }
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block_.data(), L"\\", &value, &length) && value &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        fixed_ = *static_cast<VS_FIXEDFILEINFO*>(value);
        valid_ = fixed_.dwSignature == 0xFEEF04BD;
    }
    if (!VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &value, &length) || !value ||
        length < sizeof(translation)) {
        reset();
        return false;
    }
    translations_ = static_cast<const translation*>(value);
    // An entry is two WORDs, four bytes, so a length of 8 gives two translations.
    translation_count_ = length / sizeof(translation);
    return valid_;
}

std::wstring FileVersionInfo::company_name() const
{
    return string_value(L"CompanyName");
}

std::wstring FileVersionInfo::string_value(const wchar_t* name) const
{
    if (!valid_ || translation_in_use_ >= translation_count_) return std::wstring();
    const translation& in_use = translations_[translation_in_use_];
    // Language 0x0409 with code page 0x04B0 gives \StringFileInfo\040904B0\CompanyName.
    std::wstring key =
        wstring_printf(L"\\StringFileInfo\\%04X%04X\\%s", in_use.language, in_use.code_page, name);
    void* value = nullptr;
    UINT length = 0;
    // The block is only read; the call takes a non-const pointer.
    if (!VerQueryValueW(const_cast<BYTE*>(block_.data()), key.c_str(), &value, &length) || !value ||
        length == 0)
        return std::wstring();
    // The reported length can include the terminating null, which is stripped below.
    std::wstring text(static_cast<const wchar_t*>(value), length);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

void FileVersionInfo::reset()
{
    fixed_ = VS_FIXEDFILEINFO{};
    block_.clear();
    translations_ = nullptr;
    translation_count_ = 0;
    translation_in_use_ = 0;
    valid_ = false;
}

} // namespace util
