/*
 * Reads the product version out of an installer package and compares dotted version texts.
 * installer_package_version picks the reader by file extension: an executable goes through the
 * version resource functions of Windows, an MSI package through the Windows Installer automation
 * object, whose members are called by name over IDispatch. Both readers trim what they find and
 * answer an empty text when a step fails. No state is kept between calls, but the MSI route needs
 * COM initialized on the calling thread.
 */
#include "installer_version.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cwchar>
#include <cwctype>

#include "com_holders.h"
#include "util/string_format.h"
#include "util/strings.h"

namespace {

// The installer's automation interface.
const IID installer_automation = {
    0x000C1090, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// An IDispatch pointer released when the holder goes.
class dispatch_holder {
public:
    dispatch_holder() = default;
    explicit dispatch_holder(IDispatch* pointer) : pointer_(pointer) {}
    ~dispatch_holder()
    {
        if (pointer_) pointer_->Release();
    }
    dispatch_holder(const dispatch_holder&) = delete;
    dispatch_holder& operator=(const dispatch_holder&) = delete;
    // The source is emptied so that its destructor does not release the same reference a second
    // time.
    dispatch_holder(dispatch_holder&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }

    IDispatch* get() const { return pointer_; }
    // For an empty holder: the callee overwrites the pointer, so one already held would lose its
    // Release.
    IDispatch** receive() { return &pointer_; }

private:
    IDispatch* pointer_ = nullptr;
};

// Calls a member by name; the arguments in their natural order. False on any failure.
bool invoke(IDispatch* object, const wchar_t* name, WORD kind, std::vector<VARIANT> arguments,
            VARIANT* result)
{
    // A null object counts as a failed call, which lets the MSI reader pass on an empty holder
    // unchecked: if OpenDatabase fails, OpenView gets null and yields an empty view, and Execute
    // then ends the read.
    if (!object) return false;
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    // Invoke expects the last argument first: (path, 0) goes out as {0, path}. The copies are
    // shallow, so a string inside still belongs to the caller.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS parameters = {};
    parameters.rgvarg = reversed.empty() ? nullptr : reversed.data();
    parameters.cArgs = static_cast<UINT>(reversed.size());
    return SUCCEEDED(
        object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result, nullptr, nullptr));
}

// A member that answers an object; an empty holder on failure.
dispatch_holder invoke_for_object(IDispatch* object, const wchar_t* name, std::vector<VARIANT> arguments)
{
    variant_holder result;
    if (!invoke(object, name, DISPATCH_METHOD, std::move(arguments), result.receive()))
        return dispatch_holder();
    if (result.get().vt != VT_DISPATCH || !result.get().pdispVal) return dispatch_holder();
    IDispatch* pointer = result.get().pdispVal;
    // The variant keeps its own reference; this one is for the returned holder to release.
    pointer->AddRef();
    return dispatch_holder(pointer);
}

std::wstring msi_product_version_or_throw(const std::wstring& path)
{
    CLSID installer_class;
    if (FAILED(CLSIDFromProgID(L"WindowsInstaller.Installer", &installer_class))) return std::wstring();
    IUnknown* unknown = nullptr;
    if (FAILED(CoCreateInstance(installer_class, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                    CLSCTX_REMOTE_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&unknown))))
        return std::wstring();
    dispatch_holder installer;
    OleRun(unknown);
    // A refusal leaves the holder null, which the OpenDatabase call below turns into a failure.
    unknown->QueryInterface(installer_automation, reinterpret_cast<void**>(installer.receive()));
    unknown->Release();

    bstr_holder path_text(SysAllocString(path.c_str()));
    VARIANT path_argument;
    VariantInit(&path_argument);
    path_argument.vt = VT_BSTR;
    // The variant borrows the string and is not cleared here; path_text has to outlive the call.
    path_argument.bstrVal = path_text.get();
    VARIANT read_only;
    VariantInit(&read_only);
    read_only.vt = VT_I2; // the installer wants the open mode as a 2-byte integer
    read_only.iVal = 0;
    dispatch_holder database =
        invoke_for_object(installer.get(), L"OpenDatabase", {path_argument, read_only});

    bstr_holder query(SysAllocString(L"SELECT * FROM Property WHERE Property = 'ProductVersion'"));
    VARIANT query_argument;
    VariantInit(&query_argument);
    query_argument.vt = VT_BSTR;
    query_argument.bstrVal = query.get();
    dispatch_holder view = invoke_for_object(database.get(), L"OpenView", {query_argument});
    variant_holder executed;
    // The query has to be executed before Fetch can deliver a row. Without a matching row Fetch
    // gives no object, and the StringData call fails on the empty record.
    if (!invoke(view.get(), L"Execute", DISPATCH_METHOD, {}, executed.receive())) return std::wstring();
    dispatch_holder record = invoke_for_object(view.get(), L"Fetch", {});

    VARIANT field;
    VariantInit(&field);
    field.vt = VT_I4;
    // Record fields count from 1 and the Property table's columns are Property and Value, so field
    // 2 is the version text.
    field.lVal = 2;
    variant_holder value;
    if (!invoke(record.get(), L"StringData", DISPATCH_PROPERTYGET, {field}, value.receive()))
        return std::wstring();
    if (value.get().vt != VT_BSTR || !value.get().bstrVal) return std::wstring();
    return trim_whitespace_right(value.get().bstrVal);
}

} // namespace

std::wstring installer_package_version(const std::wstring& path, const std::wstring& key)
{
    // The whole path is searched, so a dot in a folder name counts too: "C:\pkg.1\setup" gives
    // "1\SETUP", which matches neither kind.
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return std::wstring();
    std::wstring extension = path.substr(dot + 1);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towupper(c));
    if (extension == L"EXE") return file_version_string(path, key);
    if (extension == L"MSI") return msi_product_version(path);
    return std::wstring();
}

std::wstring file_version_string(const std::wstring& path, const std::wstring& key)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::wstring();
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::wstring();
    WORD* translation = nullptr;
    UINT length = 0;
    // The length is in bytes here; one language and code page pair takes 4.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        !translation || length < 2 * sizeof(WORD))
        return std::wstring();
    // The pair names the string table in hexadecimal: 0x0409 and 0x04b0 with "ProductVersion" give
    // "\StringFileInfo\040904b0\ProductVersion".
    const std::wstring query =
        util::wstring_printf(L"\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], key.c_str());
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return std::wstring();
    // For a string the length counts characters, and wcsnlen stops there even without a
    // terminator. The value points into block, so it is copied out before block goes.
    return trim_whitespace_right(std::wstring(value, wcsnlen(value, length)));
}

std::wstring msi_product_version(const std::wstring& path)
{
    try {
        return msi_product_version_or_throw(path);
    } catch (...) {
        return std::wstring();
    }
}

bool is_older_version(const std::wstring& a, const std::wstring& b)
{
    const std::vector<std::wstring> left = split_version(a, L".,");
    const std::vector<std::wstring> right = split_version(b, L".,");
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
        // Parts compare as numbers, not text: "1.9" is older than "1.10" because 9 < 10. A part
        // without leading digits reads as 0.
        const long l = std::wcstol(left[i].c_str(), nullptr, 10);
        const long r = std::wcstol(right[i].c_str(), nullptr, 10);
        if (l < r) return true;
        if (l > r) return false;
    }
    // Also reached when either text has no parts, so nothing is older than an empty version.
    return false;
}

std::vector<std::wstring> split_version(const std::wstring& text, const std::wstring& delimiters)
{
    return util::tokenize_w(text, delimiters);
}

std::wstring trim_whitespace_right(const std::wstring& text)
{
    const size_t last = text.find_last_not_of(L" \t\f\v\n\r");
    return last == std::wstring::npos ? std::wstring() : text.substr(0, last + 1);
}
