#pragma once
// One call of a client stub. The RPC run time reports a call that fails (service not
// running, pipe missing, access denied, call cancelled) by raising a structured
// exception, which code built with GCC cannot catch; the guard here turns it into
// service::rpc_error, and a result of 0 into service::bad_usage.
//
// Every call has a time-out: it runs on a thread of its own with its own copy of the
// binding, and a call that has not ended after call_timeout_ms fails with rpc_error
// while its thread is left to end whenever the service answers. So no caller, a GUI
// thread least of all, waits on a hung service for good.
#include <windows.h>

#include <rpc.h>

#include <functional>

namespace service {

constexpr DWORD call_timeout_ms = 5000;

// `stub(binding)` calls one client stub. It owns what it passes (captures by value) and
// creates nothing that needs a destructor while it runs: a failing call leaves its frame
// without unwinding it. Returns its result unless it is 0.
long call_procedure(const char* operation, RPC_BINDING_HANDLE binding,
                    std::function<long(RPC_BINDING_HANDLE)> stub);

} // namespace service
