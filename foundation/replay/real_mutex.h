#pragma once
#include <windows.h>

#include <string>

#include "replay/scope_semantics.h"

namespace replay {

// A named kernel mutex shared by processes of every user and session. A name without
// a backslash goes into the "Global\" namespace; a name with one is used as given.
class real_mutex : public scope_semantics {
public:
    // Who may take the mutex besides its creator, the system and administrators.
    enum class sharing { every_user, own_user };
    static constexpr DWORD no_time_limit = INFINITE;

    // lock() waits at most `lock_timeout_ms` and then throws: a mutex any process of the
    // user can hold must not stop a thread that users wait on.
    explicit real_mutex(const std::string& name, sharing who = sharing::every_user,
                        DWORD lock_timeout_ms = no_time_limit);
    ~real_mutex();
    real_mutex(const real_mutex&) = delete;
    real_mutex& operator=(const real_mutex&) = delete;

    void lock() override; // an abandoned mutex counts as acquired; throws after the time-out
    void unlock() override;
    // Takes the mutex if it is free, without waiting; false when another owner holds it.
    // An abandoned mutex counts as taken. The mutex is recursive: its owner always gets it.
    bool try_lock();

    // The kernel name a given name is created under.
    static std::string kernel_name(const std::string& name);

private:
    std::string name_;
    DWORD lock_timeout_ms_;
    HANDLE handle_;
};

} // namespace replay
