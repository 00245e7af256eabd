/*
 * Gives each pipe, endpoint and file name from its environment variable, with a built-in default
 * for all but the trace path, which stays empty.
 */
#include "service/common/names.h"

#include "engine/common/environment.h"

namespace standins::service::names {
namespace {

// An empty value counts as unset, so a variable cannot blank out a name.
std::wstring variable_or(const wchar_t* name, const wchar_t* fallback)
{
    std::wstring value = engine::environment::variable(name);
    return value.empty() ? fallback : value;
}

} // namespace

std::wstring rpc_endpoint()
{
    return variable_or(L"NORVIK_SERVICE_ENDPOINT", L"\\pipe\\NorvikAntiVirusService");
}

std::wstring notice_pipe()
{
    return variable_or(L"NORVIK_SERVICE_NOTICE_PIPE", L"\\\\.\\pipe\\NorvikAntiVirusUpdate");
}

std::wstring control_pipe()
{
    return variable_or(L"NORVIK_SERVICE_CONTROL", L"\\\\.\\pipe\\NorvikAntiVirusService.Control");
}

std::wstring trace_path()
{
    return engine::environment::variable(L"NORVIK_SERVICE_TRACE");
}

} // namespace standins::service::names
