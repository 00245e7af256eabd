#pragma once
// Client of the background service's configuration interface: tells the service the
// language the user chose. Exists only while the service answers.
#include <string>

#include "Toolkit/noncopyable.h"
#include "service/endpoint.h"

namespace service {

class config : public Toolkit::noncopyable {
public:
    // Binds and asks rpcIsConfigServiceReady at once: a service that does not answer
    // throws rpc_error from here.
    explicit config(const std::wstring& product_id);

    // Procedure 0.
    long rpcIsConfigServiceReady();
    // Procedure 1 with the product id and the language code.
    long setLanguageImpl(const std::wstring& language);

private:
    endpoint endpoint_;
    std::wstring product_id_;
};

} // namespace service
