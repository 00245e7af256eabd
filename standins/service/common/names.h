#pragma once
// Where the stand-in service serves, as the stand-in installer writes it into suite.cfg,
// overridable per process so that tests can run services of their own side by side:
//   NORVIK_SERVICE_ENDPOINT     RPC endpoint (ncacn_np), default \pipe\NorvikAntiVirusService
//   NORVIK_SERVICE_NOTICE_PIPE  update-notice pipe, default \\.\pipe\NorvikAntiVirusUpdate
//   NORVIK_SERVICE_CONTROL      control pipe, default \\.\pipe\NorvikAntiVirusService.Control
//   NORVIK_SERVICE_TRACE        file the service appends its trace to (none when unset)
#include <string>

namespace standins::service::names {

std::wstring rpc_endpoint();
std::wstring notice_pipe();
std::wstring control_pipe();
std::wstring trace_path();

} // namespace standins::service::names
