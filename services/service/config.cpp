#include "service/config.h"

#include "service/rpc_call.h"
#include "service/service_rpc.h"

namespace service {

config::config(const std::wstring& product_id) : product_id_(product_id)
{
    rpcIsConfigServiceReady();
}

long config::rpcIsConfigServiceReady()
{
    RPC_BINDING_HANDLE binding = endpoint_.handle();
    return call_procedure("service::config::rpcIsConfigServiceReady",
                          [binding] { return static_cast<long>(config_is_ready(binding)); });
}

long config::setLanguageImpl(const std::wstring& language)
{
    RPC_BINDING_HANDLE binding = endpoint_.handle();
    const wchar_t* product = product_id_.c_str();
    const wchar_t* code = language.c_str();
    return call_procedure("service::config::setLanguageImpl", [binding, product, code] {
        return static_cast<long>(config_set_language(binding, product, code));
    });
}

} // namespace service
