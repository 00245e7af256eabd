#pragma once
// Both RPC interfaces served at the ncacn_np endpoint: every call is traced as its name
// and arguments and answered with its scripted result (1 unless set).
#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "trace.h"

namespace standins::service::host {

class procedures {
public:
    explicit procedures(trace& log);
    ~procedures();
    procedures(const procedures&) = delete;
    procedures& operator=(const procedures&) = delete;

    // Registers both interfaces (nil manager type, so any object UUID reaches them) and
    // listens. False with *error when the endpoint cannot be served.
    bool serve(const std::wstring& endpoint, long* error);
    // Stops listening; the endpoint goes with the process.
    void stop();

    // Names as traced: rpcIsConfigServiceReady, setLanguageImpl, procedure_2 ... procedure_6
    // (configuration), update_procedure_0, update_procedure_1, start, stop, set_update_mode.
    bool set_result(const std::wstring& name, long result);
    // The procedure answers that much later (a hung service); 0 answers at once. A stop
    // ends every wait.
    bool set_delay(const std::wstring& name, unsigned long milliseconds);

    // One served call: traces the line and returns the procedure's result.
    long call(const std::wstring& name, const std::wstring& arguments);

private:
    trace& trace_;
    std::mutex lock_;
    std::map<std::wstring, long> results_;
    std::map<std::wstring, unsigned long> delays_;
    // Set by stop: delayed calls answer at once.
    HANDLE stopping_;
    bool serving_ = false;
};

} // namespace standins::service::host
