#include "service/rpc_call.h"

#include <windows.h>

#include <csetjmp>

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

} // namespace

long call_procedure(const char* operation, long (*procedure)(void* context), void* context)
{
    install_handler_once();
    long result = 0;
    if (!run_guarded(procedure, context, &result)) throw rpc_error(operation);
    if (result == 0) throw bad_usage(operation);
    return result;
}

} // namespace service
