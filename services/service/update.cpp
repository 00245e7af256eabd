/*
 * Forwards the update requests to the client stubs through call_procedure, each with the stored
 * product id; the methods return only non-zero results, as a 0 arrives as bad_usage.
 */
#include "service/update.h"

#include "service/rpc_call.h"
#include "service/service_rpc.h"

namespace service {

update::update(const std::wstring& product_id) : product_id_(product_id) {}

long update::start()
{
    // The lambda owns a copy of the product id: after a time-out the stub may still be reading it
    // when this object is gone.
    return call_procedure("service::update::start", endpoint_.handle(),
                          [product = product_id_](RPC_BINDING_HANDLE binding) {
                              return static_cast<long>(update_start(binding, product.c_str()));
                          });
}

long update::stop()
{
    return call_procedure("service::update::stop", endpoint_.handle(),
                          [product = product_id_](RPC_BINDING_HANDLE binding) {
                              return static_cast<long>(update_stop(binding, product.c_str()));
                          });
}

long update::set_update_mode(const std::wstring& source, long mode)
{
    // The source name is copied for the same reason; the mode is passed on unchecked.
    return call_procedure("service::update::set_update_mode", endpoint_.handle(),
                          [product = product_id_, source, mode](RPC_BINDING_HANDLE binding) {
                              return static_cast<long>(
                                  update_set_mode(binding, product.c_str(), source.c_str(), mode));
                          });
}

} // namespace service
