#pragma once
// Reads who may use a named kernel object (tests only).
#include <windows.h>

#include <aclapi.h>

#include <string>

namespace test_support {

// Whether the DACL of the named mutex grants anything to Everyone (any other user);
// false also when the mutex cannot be opened.
inline bool everyone_may_take_mutex(const std::string& kernel_name)
{
    HANDLE mutex = OpenMutexA(READ_CONTROL, FALSE, kernel_name.c_str());
    if (!mutex) return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool granted = false;
    if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &sd) == ERROR_SUCCESS &&
        dacl) {
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, everyone))
                granted = true;
        }
        FreeSid(everyone);
    }
    if (sd) LocalFree(sd);
    CloseHandle(mutex);
    return granted;
}

} // namespace test_support
