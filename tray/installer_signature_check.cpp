#include "installer_signature_check.h"

#include <softpub.h>
#include <wintrust.h>

#include "replay/log.h"

namespace {

ULONGLONG combined(DWORD high, DWORD low)
{
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

// Closes the state WinVerifyTrust kept for a verification.
class trust_state_holder {
public:
    trust_state_holder(GUID& action, WINTRUST_DATA& data) : action_(action), data_(data) {}
    ~trust_state_holder()
    {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    trust_state_holder(const trust_state_holder&) = delete;
    trust_state_holder& operator=(const trust_state_holder&) = delete;

private:
    GUID& action_;
    WINTRUST_DATA& data_;
};

} // namespace

long verify_file_signature(const std::wstring& path)
{
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    trust_state_holder close(action, data);
    return result;
}

bool installer_signature_check::accepted(const std::wstring& path)
{
    const file_state state = state_of(path);
    const auto known = verdicts_.find(path);
    if (state.known && known != verdicts_.end() && known->second.state == state)
        return known->second.result == 0;
    return judge(path, state, verify_file_signature(path));
}

bool installer_signature_check::accepted_now(const std::wstring& path)
{
    const file_state state = state_of(path);
    return judge(path, state, verify_file_signature(path));
}

installer_signature_check::file_state installer_signature_check::state_of(const std::wstring& path)
{
    file_state state;
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) return state;
    state.known = true;
    state.size = combined(attributes.nFileSizeHigh, attributes.nFileSizeLow);
    state.written =
        combined(attributes.ftLastWriteTime.dwHighDateTime, attributes.ftLastWriteTime.dwLowDateTime);
    state.created =
        combined(attributes.ftCreationTime.dwHighDateTime, attributes.ftCreationTime.dwLowDateTime);
    return state;
}

bool installer_signature_check::judge(const std::wstring& path, const file_state& state, long result)
{
    const auto known = verdicts_.find(path);
    const bool told =
        known != verdicts_.end() && known->second.state == state && known->second.result == result;
    if (result != 0 && !told)
        replay::log_error_w(L"Installer package rejected: %s, signature check returned 0x%08x", path.c_str(),
                            static_cast<unsigned>(result));
    verdicts_[path] = verdict{state, result};
    return result == 0;
}
