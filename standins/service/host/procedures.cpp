/*
 * Answers remote procedure calls with scripted results, so that a client can be tested without a
 * real service behind it. A server stub enters through one of the free functions at the end, which
 * turns its arguments into text and passes them with a name to serve_call. From there the call
 * reaches the instance that last ran serve, which traces it, waits out a scripted delay and
 * returns the scripted result. Scripts may change while calls run, so both maps are read and
 * written under lock_.
 */
#include "procedures.h"

#include <windows.h>

#include <cstdlib>

#include "service/service_rpc.h"

namespace standins::service::host {
namespace {

// The served calls reach the one instance through this pointer.
procedures* served = nullptr;

// These are the keys that set_result and set_delay accept, and they must match the literals passed
// to serve_call below. A call under a name missing here would be answered with 0 instead of 1.
const wchar_t* const procedure_names[] = {L"rpcIsConfigServiceReady",
                                          L"setLanguageImpl",
                                          L"procedure_2",
                                          L"procedure_3",
                                          L"procedure_4",
                                          L"procedure_5",
                                          L"procedure_6",
                                          L"update_procedure_0",
                                          L"update_procedure_1",
                                          L"start",
                                          L"stop",
                                          L"set_update_mode"};

// A null argument is traced as a visible word, which keeps it apart from an empty string; building
// a wstring from null would be undefined.
std::wstring text(const wchar_t* value)
{
    return value ? value : L"(null)";
}

// With no instance in place the call is answered with 0 and leaves no trace line.
long serve_call(const std::wstring& name, const std::wstring& arguments = {})
{
    return served ? served->call(name, arguments) : 0;
}

} // namespace

// The event is manual-reset: one SetEvent releases the waits in progress and lets later ones
// return at once.
procedures::procedures(trace& log) : trace_(log), stopping_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    for (const wchar_t* name : procedure_names) results_[name] = 1;
}

procedures::~procedures()
{
    stop();
    served = nullptr;
    CloseHandle(stopping_);
}

void procedures::stop()
{
    // This comes before the check of serving_, so delayed calls are released even when no server
    // is listening.
    SetEvent(stopping_);
    if (!serving_) return;
    serving_ = false;
    RpcMgmtStopServerListening(nullptr);
    // Null for the interface unregisters both at once, and FALSE returns without waiting for calls
    // still in progress.
    RpcServerUnregisterIf(nullptr, nullptr, FALSE);
}

bool procedures::serve(const std::wstring& endpoint, long* error)
{
    // Set before listening starts, because a call may arrive as soon as RpcServerListen succeeds.
    served = this;
    // The RPC functions take non-const strings, hence the writable copies.
    std::wstring protocol = L"ncacn_np";
    std::wstring name = endpoint;
    RPC_STATUS status =
        RpcServerUseProtseqEpW(reinterpret_cast<RPC_WSTR>(&protocol[0]), RPC_C_PROTSEQ_MAX_REQS_DEFAULT,
                               reinterpret_cast<RPC_WSTR>(&name[0]), nullptr);
    // The steps run in order until one fails; its status skips the rest and ends up in *error,
    // which is left untouched on success.
    if (status == RPC_S_OK) status = RpcServerRegisterIf(service_config_v1_0_s_ifspec, nullptr, nullptr);
    if (status == RPC_S_OK) status = RpcServerRegisterIf(service_update_v1_0_s_ifspec, nullptr, nullptr);
    // TRUE makes the call return at once, and the calls are then served on threads of the RPC
    // runtime.
    if (status == RPC_S_OK) status = RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, TRUE);
    if (status != RPC_S_OK) {
        *error = status;
        return false;
    }
    serving_ = true;
    return true;
}

bool procedures::set_result(const std::wstring& name, long result)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto found = results_.find(name);
    if (found == results_.end()) return false;
    found->second = result;
    return true;
}

bool procedures::set_delay(const std::wstring& name, unsigned long milliseconds)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The name is looked up in results_, which holds the known names from the start; delays_ may
    // have no entry yet.
    if (!results_.count(name)) return false;
    delays_[name] = milliseconds;
    return true;
}

long procedures::call(const std::wstring& name, const std::wstring& arguments)
{
    // Traced before the delay, so a test can see that a call has arrived while it still hangs.
    // Language "en" for product "CNPRO" gives "setLanguageImpl CNPRO en".
    trace_.write(arguments.empty() ? name : name + L" " + arguments);
    unsigned long delay = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        delay = delays_[name];
    }
    // The lock is not held here, so other calls and new scripts go on during the wait. The result
    // is read afterwards, so one set meanwhile is the one returned.
    if (delay) WaitForSingleObject(stopping_, delay);
    std::lock_guard<std::mutex> guard(lock_);
    return results_[name];
}

} // namespace standins::service::host

using standins::service::host::serve_call;
using standins::service::host::text;

// The server stubs call these by the names of the interface definition.

LONG __cdecl config_is_ready(handle_t)
{
    return serve_call(L"rpcIsConfigServiceReady");
}

LONG __cdecl config_set_language(handle_t, const wchar_t* product_id, const wchar_t* language)
{
    return serve_call(L"setLanguageImpl", text(product_id) + L" " + text(language));
}

LONG __cdecl config_procedure_2(handle_t, const wchar_t* value_text, LONG value)
{
    return serve_call(L"procedure_2", text(value_text) + L" " + std::to_wstring(value));
}

LONG __cdecl config_procedure_3(handle_t, const wchar_t* value_text, const wchar_t* other_text)
{
    return serve_call(L"procedure_3", text(value_text) + L" " + text(other_text));
}

LONG __cdecl config_procedure_4(handle_t, const wchar_t* value_text, short value)
{
    return serve_call(L"procedure_4", text(value_text) + L" " + std::to_wstring(value));
}

LONG __cdecl config_procedure_5(handle_t, const wchar_t* value_text, const wchar_t* other_text)
{
    return serve_call(L"procedure_5", text(value_text) + L" " + text(other_text));
}

LONG __cdecl config_procedure_6(handle_t, const wchar_t* value_text)
{
    return serve_call(L"procedure_6", text(value_text));
}

LONG __cdecl update_procedure_0(handle_t, const wchar_t* product_id)
{
    return serve_call(L"update_procedure_0", text(product_id));
}

LONG __cdecl update_procedure_1(handle_t, const wchar_t* product_id)
{
    return serve_call(L"update_procedure_1", text(product_id));
}

LONG __cdecl update_start(handle_t, const wchar_t* product_id)
{
    // The call is traced and answered; nothing is started here. The same holds for update_stop,
    // which does not reach procedures::stop.
    return serve_call(L"start", text(product_id));
}

LONG __cdecl update_stop(handle_t, const wchar_t* product_id)
{
    return serve_call(L"stop", text(product_id));
}

LONG __cdecl update_set_mode(handle_t, const wchar_t* product_id, const wchar_t* source, LONG mode)
{
    return serve_call(L"set_update_mode",
                      text(product_id) + L" " + text(source) + L" " + std::to_wstring(mode));
}

// The RPC stubs get and return memory for arguments through this pair, so both must use the same
// heap. Null means out of memory.
void* __RPC_USER MIDL_user_allocate(size_t size)
{
    return std::malloc(size);
}

void __RPC_USER MIDL_user_free(void* pointer)
{
    std::free(pointer);
}
