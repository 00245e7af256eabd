/*
 * Creates or opens a named kernel mutex and turns the outcome of each wait into a return or an
 * exception. The constructor settles the name, builds an access list for the chosen sharing and
 * keeps one handle, which the destructor closes. Windows ties ownership to the thread, so unlock()
 * must run on the thread that locked, once for each successful lock() or try_lock().
 */
#include "replay/real_mutex.h"

#include <sddl.h>

#include <memory>

#include "replay/exception.h"

namespace replay {
namespace {

struct local_free {
    void operator()(void* p) const { LocalFree(p); }
};

// Full control for its creator, the system account and administrators; every other
// user may wait on and release the mutex only when it is shared with every user.
std::unique_ptr<void, local_free> make_security_descriptor(real_mutex::sharing who)
{
    std::string creator;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        // The first call only reports the size needed; a size still 0 means it failed, and the
        // creator then stays empty.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::unique_ptr<BYTE[]> buffer(new BYTE[size ? size : 1]);
        char* sid_text = nullptr;
        if (size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
            ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid_text)) {
            creator = sid_text;
            LocalFree(sid_text);
        }
        CloseHandle(token);
    }
    // Without the creator's identity the system's default gives the creator access.
    if (creator.empty() && who == real_mutex::sharing::own_user) return nullptr;
    // Without a creator, every_user still gets this list, and the creator then relies on the entry
    // for everyone.
    std::string sddl = "D:(A;;GA;;;SY)(A;;GA;;;BA)";
    if (!creator.empty()) sddl += "(A;;GA;;;" + creator + ")";
    if (who == real_mutex::sharing::every_user)
        sddl += "(A;;0x00100001;;;WD)"; // SYNCHRONIZE | MUTEX_MODIFY_STATE
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        return nullptr;
    return std::unique_ptr<void, local_free>(sd);
}

} // namespace

std::string real_mutex::kernel_name(const std::string& name)
{
    // "jobs" becomes "Global\jobs", while "Local\jobs" stays as it is.
    return name.find('\\') == std::string::npos ? "Global\\" + name : name;
}

real_mutex::real_mutex(const std::string& name, sharing who, DWORD lock_timeout_ms)
    : name_(kernel_name(name)), lock_timeout_ms_(lock_timeout_ms)
{
    const std::string& full = name_;
    auto sd = make_security_descriptor(who);
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd.get(), FALSE};
    // FALSE: constructing the object does not take the mutex. The descriptor matters only when the
    // mutex is new.
    handle_ = CreateMutexA(sd ? &sa : nullptr, FALSE, full.c_str());
    if (!handle_) {
        // Creating asks for full access, which an existing mutex may refuse to another user;
        // waiting and releasing need only these two rights.
        handle_ = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, full.c_str());
        if (!handle_) throw exception("OpenMutex returned 0x%08x", static_cast<unsigned>(GetLastError()));
    }
}

real_mutex::~real_mutex()
{
    CloseHandle(handle_);
}

void real_mutex::lock()
{
    // WAIT_ABANDONED passes both checks below: the thread owns the mutex, though its last owner
    // ended without releasing it.
    const DWORD result = WaitForSingleObject(handle_, lock_timeout_ms_);
    if (result == WAIT_FAILED)
        throw exception("WaitForSingleObject returned 0x%08x", static_cast<unsigned>(GetLastError()));
    if (result == WAIT_TIMEOUT)
        throw exception("%s is held by another process: not taken within %u ms", name_.c_str(),
                        static_cast<unsigned>(lock_timeout_ms_));
}

bool real_mutex::try_lock()
{
    const DWORD result = WaitForSingleObject(handle_, 0);
    if (result == WAIT_TIMEOUT) return false;
    if (result == WAIT_FAILED)
        throw exception("WaitForSingleObject returned 0x%08x", static_cast<unsigned>(GetLastError()));
    return true;
}

void real_mutex::unlock()
{
    if (!ReleaseMutex(handle_))
        throw exception("ReleaseMutex returned 0x%08x", static_cast<unsigned>(GetLastError()));
}

} // namespace replay
