#include "service/update.h"

#include "service/rpc_call.h"
#include "service/service_rpc.h"

namespace service {

update::update(const std::wstring& product_id) : product_id_(product_id) {}

long update::start()
{
    RPC_BINDING_HANDLE binding = endpoint_.handle();
    const wchar_t* product = product_id_.c_str();
    return call_procedure("service::update::start",
                          [binding, product] { return static_cast<long>(update_start(binding, product)); });
}

long update::stop()
{
    RPC_BINDING_HANDLE binding = endpoint_.handle();
    const wchar_t* product = product_id_.c_str();
    return call_procedure("service::update::stop",
                          [binding, product] { return static_cast<long>(update_stop(binding, product)); });
}

long update::set_update_mode(const std::wstring& source, long mode)
{
    RPC_BINDING_HANDLE binding = endpoint_.handle();
    const wchar_t* product = product_id_.c_str();
    const wchar_t* name = source.c_str();
    return call_procedure("service::update::set_update_mode", [binding, product, name, mode] {
        return static_cast<long>(update_set_mode(binding, product, name, mode));
    });
}

} // namespace service
