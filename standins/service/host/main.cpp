// NorvikService.exe: the stand-in background service. Serves the configuration and update
// RPC interfaces and the update-notice pipe until the control program says "stop" or,
// with --parent-pid, until that process ends.
#include <windows.h>

#include <cstdio>
#include <string>

#include "control_server.h"
#include "engine/common/environment.h"
#include "service/common/names.h"
#include "notice_server.h"
#include "procedures.h"
#include "trace.h"

using namespace standins::service;

int main()
{
    host::trace trace(names::trace_path());
    host::procedures procedures(trace);
    long rpc_error = 0;
    if (!procedures.serve(names::rpc_endpoint(), &rpc_error)) {
        std::fprintf(stderr, "NorvikService: cannot serve the RPC endpoint (status %ld)\n", rpc_error);
        return 3;
    }
    host::notice_server notices(names::notice_pipe(), trace);
    host::control_server control(names::control_pipe(), notices, procedures);
    unsigned long error = 0;
    if (!control.listen(&error)) {
        std::fprintf(
            stderr, "NorvikService: cannot serve the control pipe (error %lu); is another service running?\n",
            error);
        return 3;
    }
    if (!notices.start(&error)) {
        std::fprintf(stderr, "NorvikService: cannot serve the notice pipe (error %lu)\n", error);
        return 3;
    }
    HANDLE parent = nullptr;
    if (const DWORD pid = standins::engine::environment::parent_pid_argument())
        parent = OpenProcess(SYNCHRONIZE, FALSE, pid);
    std::printf("NorvikService: serving\n");
    std::fflush(stdout);
    control.run(parent);
    // The control pipe goes last, with the process: whoever waits for it to go finds the
    // service's other pipes gone.
    notices.stop();
    procedures.stop();
    if (parent) CloseHandle(parent);
    std::printf("NorvikService: stopped\n");
    return 0;
}
