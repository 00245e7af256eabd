// DulmaricHost.exe: the stand-in engine's one process. Serves the engine pipe until the
// control program says "stop" or, with --parent-pid, until that process ends.
#include "engine_core.h"
#include "engine/common/environment.h"
#include "pipe_server.h"
#include "trace_log.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

using namespace standins::engine;

namespace {

// The folder and its parents.
void create_folders(const std::wstring& folder)
{
    for (size_t i = 3; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == L'\\') CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
    }
}

} // namespace

int main()
{
    const std::wstring data = environment::data_folder();
    if (data.empty()) {
        std::fprintf(stderr, "DulmaricHost: no data folder\n");
        return 2;
    }
    create_folders(data);
    host::trace_log trace(environment::trace_path());
    host::engine_core core(trace, data, environment::log_folder());
    host::pipe_server server(core, environment::pipe_name());
    unsigned long error = 0;
    if (!server.listen(&error)) {
        std::fprintf(stderr,
                     "DulmaricHost: cannot serve the engine pipe (error %lu); is another host running?\n",
                     error);
        return 3;
    }
    core.start(environment::watch_folders());

    // Ends with the process that started it, so that a test that dies leaves no host.
    unique_handle parent;
    if (DWORD pid = environment::parent_pid_argument()) parent.reset(OpenProcess(SYNCHRONIZE, FALSE, pid));
    unique_handle stop = make_event(true);
    std::thread guard([&] {
        HANDLE waits[2] = {core.stop_event(), parent.valid() ? parent.get() : core.stop_event()};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        SetEvent(stop.get());
    });
    server.run(stop.get());
    guard.join();
    core.wait_for_stop_requester(2000);
    server.stop_sessions(500);
    core.shutdown();
    return 0;
}
