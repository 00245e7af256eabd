/*
 * Verifies a package with WinVerifyTrust and remembers the result by path, together with the
 * file's identity. accepted() answers from that map while the identity still matches, whereas
 * accepted_now() verifies every time. Both hand a fresh result to judge(), which logs and stores
 * it.
 */
#include "installer_signature_check.h"

#include <softpub.h>
#include <wintrust.h>

#include "replay/log.h"

namespace {

// Closes the state WinVerifyTrust kept for a verification.
class trust_state_holder {
public:
    trust_state_holder(GUID& action, WINTRUST_DATA& data) : action_(action), data_(data) {}
    ~trust_state_holder()
    {
        // data_ still carries the state handle from the verify call, which this second call
        // releases.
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
    // Declared after action and data, so it is destroyed before the two objects it refers to.
    trust_state_holder close(action, data);
    return result;
}

bool installer_signature_check::accepted(const std::wstring& path)
{
    // Taken before verification, so a file rewritten meanwhile fails the comparison at the next
    // call.
    const file_identity identity = file_identity::of(path);
    const auto known = verdicts_.find(path);
    // Without the test of known, a file whose attributes cannot be read would match an earlier
    // failed query.
    if (identity.known && known != verdicts_.end() && known->second.identity == identity)
        return known->second.result == 0;
    return judge(path, identity, verify_file_signature(path));
}

bool installer_signature_check::accepted_now(const std::wstring& path)
{
    const file_identity identity = file_identity::of(path);
    return judge(path, identity, verify_file_signature(path));
}

bool installer_signature_check::judge(const std::wstring& path, const file_identity& identity, long result)
{
    const auto known = verdicts_.find(path);
    // Worked out before the entry is overwritten below. The same file failing twice with one code
    // is logged once; a different code or a new write time logs again.
    const bool told =
        known != verdicts_.end() && known->second.identity == identity && known->second.result == result;
    if (result != 0 && !told)
        replay::log_error_w(L"Installer package rejected: %s, signature check returned 0x%08x", path.c_str(),
                            static_cast<unsigned>(result));
    verdicts_[path] = verdict{identity, result};
    return result == 0;
}
