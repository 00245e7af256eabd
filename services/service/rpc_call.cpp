#include "service/rpc_call.h"

#include <windows.h>

#include <csetjmp>
#include <memory>
#include <utility>

#include "replay/checked_handle.h"
#include "replay/log.h"
#include "service/bad_usage.h"
#include "service/rpc_error.h"

namespace service {
namespace {

// The guard of the call running on this thread, if any.
struct call_guard {
    std::jmp_buf resume;
};
thread_local call_guard* active_guard = nullptr;

// Codes that are no failure of the call: C++ exceptions thrown by GCC code and the
// informational and warning notices (debug output, thread names) that whoever raised
// them handles. Every error code, the RPC run time's own status codes among them, is one.
bool is_call_failure(DWORD code)
{
    const bool gcc_exception = (code & 0x00FFFFFFu) == 0x474343u; // "GCC" throw and unwind
    if (gcc_exception) return false;
    return code <= 0xFFFFu || (code & 0xC0000000u) == 0xC0000000u;
}

// First in the chain, so it sees the exception before any frame handler; it acts only
// for a thread inside a guarded call and resumes that thread at its guard.
LONG CALLBACK resume_failed_call(EXCEPTION_POINTERS* pointers)
{
    call_guard* guard = active_guard;
    if (!guard || !is_call_failure(pointers->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    active_guard = nullptr;
    std::longjmp(guard->resume, 1);
}

void install_handler_once()
{
    // Process-wide and never removed: it does nothing outside a guarded call.
    static PVOID const handler = AddVectoredExceptionHandler(1, &resume_failed_call);
    if (!handler) throw replay::exception("AddVectoredExceptionHandler failed");
}

// False when the call raised an exception. Kept apart so that nothing with a
// destructor lives in the frame the handler returns to.
__attribute__((noinline)) bool run_guarded(long (*procedure)(void*), void* context, long* result)
{
    call_guard guard;
    call_guard* volatile previous = active_guard;
    if (setjmp(guard.resume) != 0) {
        active_guard = previous;
        return false;
    }
    active_guard = &guard;
    *result = procedure(context);
    active_guard = previous;
    return true;
}

// What a call's thread and its caller share; the last of the two to let go frees it.
struct call_state {
    std::function<long(RPC_BINDING_HANDLE)> stub;
    RPC_BINDING_HANDLE binding = nullptr;
    // Held by the thread: a call given up on may end after the module that made it was
    // unloaded, so its thread keeps the module until it has left it.
    HMODULE module = nullptr;
    replay::checked_handle done;
    long result = 0;
    bool failed = true;

    call_state() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~call_state()
    {
        if (binding) RpcBindingFree(&binding);
    }
    call_state(const call_state&) = delete;
    call_state& operator=(const call_state&) = delete;
};

long run_stub(void* context)
{
    call_state& state = *static_cast<call_state*>(context);
    return state.stub(state.binding);
}

DWORD WINAPI call_thread(void* parameter)
{
    HMODULE module = nullptr;
    {
        const std::unique_ptr<std::shared_ptr<call_state>> owned(
            static_cast<std::shared_ptr<call_state>*>(parameter));
        call_state& state = **owned;
        // The binding's cancel time-out, as on the thread that made it.
        RpcMgmtSetCancelTimeout(0);
        long result = 0;
        state.failed = !run_guarded(&run_stub, &state, &result);
        state.result = result;
        module = state.module;
        SetEvent(state.done.get());
    }
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

} // namespace

long call_procedure(const char* operation, RPC_BINDING_HANDLE binding,
                    std::function<long(RPC_BINDING_HANDLE)> stub)
{
    install_handler_once();
    auto state = std::make_shared<call_state>();
    if (RpcBindingCopy(binding, &state->binding) != RPC_S_OK) {
        state->binding = nullptr;
        throw rpc_error(operation);
    }
    state->stub = std::move(stub);
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&call_thread),
                       &state->module);
    auto for_thread = std::make_unique<std::shared_ptr<call_state>>(state);
    const HANDLE thread = CreateThread(nullptr, 0, &call_thread, for_thread.get(), 0, nullptr);
    if (!thread) {
        if (state->module) FreeLibrary(state->module);
        replay::log_error("%s: no thread for the call (%u)", operation,
                          static_cast<unsigned>(GetLastError()));
        throw rpc_error(operation);
    }
    for_thread.release(); // the thread's now
    CloseHandle(thread);
    if (WaitForSingleObject(state->done.get(), call_timeout_ms) != WAIT_OBJECT_0) {
        replay::log_error("%s: no answer within %u ms", operation, static_cast<unsigned>(call_timeout_ms));
        throw rpc_error(operation);
    }
    if (state->failed) throw rpc_error(operation);
    if (state->result == 0) throw bad_usage(operation);
    return state->result;
}

} // namespace service
