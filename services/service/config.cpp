/*
 * Wraps the configuration stubs in call_procedure, which supplies the time-out and turns failures
 * and a result of 0 into exceptions.
 */
#include "service/config.h"

#include "service/rpc_call.h"
#include "service/service_rpc.h"

namespace service {

config::config(const std::wstring& product_id) : product_id_(product_id)
{
    // An exception here leaves no config object behind; the binding already made is released.
    rpcIsConfigServiceReady();
}

long config::rpcIsConfigServiceReady()
{
    return call_procedure(
        "service::config::rpcIsConfigServiceReady", endpoint_.handle(),
        [](RPC_BINDING_HANDLE binding) { return static_cast<long>(config_is_ready(binding)); });
}

long config::setLanguageImpl(const std::wstring& language)
{
    // The strings are captured by value because a timed-out call's thread can outlive this object.
    return call_procedure("service::config::setLanguageImpl", endpoint_.handle(),
                          [product = product_id_, language](RPC_BINDING_HANDLE binding) {
                              return static_cast<long>(
                                  config_set_language(binding, product.c_str(), language.c_str()));
                          });
}

} // namespace service
