/*
 * Composes the binding string from the UUID, the pipe protocol and the configured endpoint name,
 * then turns it into the handle that the object owns until its destruction.
 */
#include "service/endpoint.h"

#include <string>

#include "config/folders.h"
#include "config/suite.h"
#include "service/rpc_error.h"

namespace service {
namespace {

constexpr const char* operation = "service::endpoint::endpoint";
// Writable arrays, since RPC_WSTR points to non-const characters.
wchar_t object_uuid[] = L"C6BEC9F5-1244-4318-96CE-7CDFF69300A6";
wchar_t protocol_sequence[] = L"ncacn_np";

} // namespace

endpoint::endpoint()
{
    std::wstring name = ::config::suite(::config::suite_cfg_path()).service_end_point();
    RPC_WSTR composed = nullptr;
    // An empty endpoint composes a binding without one; the first call then fails.
    if (RpcStringBindingComposeW(
            reinterpret_cast<RPC_WSTR>(object_uuid), reinterpret_cast<RPC_WSTR>(protocol_sequence), nullptr,
            name.empty() ? nullptr : reinterpret_cast<RPC_WSTR>(&name[0]), nullptr, &composed) != RPC_S_OK)
        throw rpc_error(operation);
    const RPC_STATUS bound = RpcBindingFromStringBindingW(composed, &binding_);
    // Freed before the status is examined, so the failure path does not leak the string.
    RpcStringFreeW(&composed);
    if (bound != RPC_S_OK) {
        binding_ = nullptr;
        throw rpc_error(operation);
    }
    RpcMgmtSetCancelTimeout(0);
}

endpoint::~endpoint()
{
    if (binding_) RpcBindingFree(&binding_);
}

} // namespace service
