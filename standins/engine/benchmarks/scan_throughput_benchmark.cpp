// Scan throughput of the engine host: a generated tree of files is read once plainly
// and then scanned through Dulmaric.dll and the host (both taken from the build folder
// next to this program); files and megabytes per second of each are printed.
// Usage: engine_scan_benchmark [files (default 2000)] [average KB (default 48)]
#include "Dulmaric/dulmaric_api.h"
#include "engine/common/control_client.h"
#include "engine/common/eicar.h"
#include "engine/common/message_pipe.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

using namespace standins::engine;

namespace {

// Keeps the final backslash, so callers append names directly.
std::wstring own_folder()
{
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L'\\') + 1);
}

double seconds_since(LARGE_INTEGER start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

LARGE_INTEGER now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

// Empties the folder first, subfolders by recursion, because RemoveDirectoryW removes only empty
// folders. The search handle is closed before that, as an open one keeps the folder in use.
void remove_tree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

struct tree {
    std::vector<std::wstring> files;
    uint64_t bytes = 0;
};

tree make_tree(const std::wstring& root, unsigned count, unsigned average_kb)
{
    tree t;
    // A fixed start value gives the same tree for the same arguments, so runs can be compared.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<char> buffer(average_kb * 2048 + 1);
    for (unsigned i = 0; i < count; ++i) {
        // Fifty files share a folder: file 49 goes to d0 and file 120 to d2. CreateDirectoryW is
        // called for each file and simply fails when the folder exists.
        std::wstring folder = root + L"\\d" + std::to_wstring(i / 50);
        CreateDirectoryW(folder.c_str(), nullptr);
        size_t size = 512 + next() % (average_kb * 2048);
        for (size_t k = 0; k < size; ++k) buffer[k] = static_cast<char>(next() >> 24);
        std::wstring path = folder + L"\\f" + std::to_wstring(i) + L".bin";
        unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        WriteFile(file.get(), buffer.data(), static_cast<DWORD>(size), &written, nullptr);
        // With 2000 files this is f1000.bin in d20. The test string lands after the random bytes,
        // since the second write goes on where the first ended, and its size is added so that
        // t.bytes counts it too.
        if (i == count / 2) { // one infected file, so the scan also finds something
            std::string test = eicar_test_string();
            WriteFile(file.get(), test.data(), static_cast<DWORD>(test.size()), &written, nullptr);
            size += test.size();
        }
        t.files.push_back(path);
        t.bytes += size;
    }
    return t;
}

// Reads to the end of each file in pieces of up to 1 MB and drops the data, so the time covers
// opening, reading and closing alone. The buffer is allocated before the clock starts.
double plain_read(const tree& t)
{
    std::vector<char> buffer(1024 * 1024);
    LARGE_INTEGER start = now();
    for (const auto& path : t.files) {
        unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        DWORD got = 0;
        while (ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got) {
        }
    }
    return seconds_since(start);
}

// The context handed to the library; the call-backs reach it through their first argument. The
// counters are atomic because the call-backs may run on another thread while main waits. The event
// is borrowed, not closed here.
struct scan_watch {
    HANDLE finished;
    std::atomic<int> objects{0};
    std::atomic<int> infections{0};
};

void print_line(const char* what, const tree& t, double seconds)
{
    double mb = double(t.bytes) / (1024.0 * 1024.0);
    std::printf("%-34s %8.2f s %10.0f files/s %9.1f MB/s\n", what, seconds, t.files.size() / seconds,
                mb / seconds);
}

} // namespace

int main()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    unsigned count = argc > 1 ? wcstoul(argv[1], nullptr, 10) : 2000;
    unsigned average_kb = argc > 2 ? wcstoul(argv[2], nullptr, 10) : 48;
    LocalFree(argv);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + L"engine-benchmark-" + std::to_wstring(GetCurrentProcessId());
    // Lies beside the scanned folder, not inside it, so what is written there does not become part
    // of the scan.
    std::wstring data = root + L"-data";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(data.c_str(), nullptr);
    tree t = make_tree(root, count, average_kb);
    std::printf("tree: %zu files, %.1f MB\n", t.files.size(), double(t.bytes) / (1024.0 * 1024.0));

    plain_read(t); // warms the cache for both measurements
    double read_seconds = plain_read(t);

    std::wstring pipe = L"engine-benchmark-" + std::to_wstring(GetCurrentProcessId());
    // Set before the host starts, because a child gets a copy of the environment as it is at that
    // moment.
    SetEnvironmentVariableW(L"DULMARIC_PIPE", pipe.c_str());
    SetEnvironmentVariableW(L"DULMARIC_DATA", data.c_str());
    // The host lies one folder above this program; the quotes keep a path with spaces in one
    // piece.
    std::wstring command = L"\"" + own_folder() + L"..\\DulmaricHost.exe\" --parent-pid " +
                           std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi)) {
        std::fprintf(stderr, "cannot start the engine host\n");
        return 1;
    }
    unique_handle host(pi.hProcess);
    CloseHandle(pi.hThread);
    control_client control(pipe);
    // CreateProcessW returns before the host is ready, so the library connects only after a
    // control command has been answered.
    if (!control.wait_for_host(30000)) {
        std::fprintf(stderr, "the engine host did not come up\n");
        return 1;
    }
    HMODULE library = LoadLibraryW((own_folder() + L"..\\Dulmaric.dll").c_str());
    auto connect =
        reinterpret_cast<DULM_connect_fn>(reinterpret_cast<void*>(GetProcAddress(library, "DULM_connect")));
    auto close =
        reinterpret_cast<DULM_close_fn>(reinterpret_cast<void*>(GetProcAddress(library, "DULM_close")));
    auto start_scanning = reinterpret_cast<DULM_start_scanning_fn>(
        reinterpret_cast<void*>(GetProcAddress(library, "DULM_start_scanning")));
    if (!connect || !close || !start_scanning) {
        std::fprintf(stderr, "cannot load Dulmaric.dll\n");
        return 1;
    }
    unique_handle finished = make_event(true);
    scan_watch watch{finished.get()};
    DULM_callbacks callbacks{};
    // The lambdas capture nothing, so they convert to plain function pointers and must find their
    // state through c.
    callbacks.state_callback = [](void* c, UINT32 state) {
        if (state == DULM_STATE_SCAN_FINISHED) SetEvent(static_cast<scan_watch*>(c)->finished);
    };
    callbacks.scan_callback = [](void* c, const WCHAR*, INT32) { ++static_cast<scan_watch*>(c)->objects; };
    callbacks.scan_infection_callback = [](void* c, const DULM_infection*) {
        ++static_cast<scan_watch*>(c)->infections;
    };
    DULM_handle handle = connect(&watch, &callbacks);
    const WCHAR* paths[] = {root.c_str()};
    // The options only point to paths, and paths to root's buffer, so both must stay alive and
    // unchanged while the library uses them.
    DULM_scan_options options{};
    options.paths = paths;
    options.paths_count = 1;
    options.detect_viruses = 1;
    options.detect_spyware = 1;
    options.detect_only = 1;
    // The clock starts before the request, so the time includes handing it over and delivering the
    // final state call-back.
    LARGE_INTEGER start = now();
    int result = start_scanning(handle, &options);
    DWORD waited = WaitForSingleObject(finished.get(), 600000);
    double scan_seconds = seconds_since(start);
    if (result != 0 || waited != WAIT_OBJECT_0) {
        std::fprintf(stderr, "the scan did not finish (result %d)\n", result);
        return 1;
    }
    print_line("plain read (warm cache)", t, read_seconds);
    print_line("host scan, call-backs delivered", t, scan_seconds);
    std::printf("objects reported %d, infections %d, scan/read time %.1fx\n", watch.objects.load(),
                watch.infections.load(), scan_seconds / read_seconds);

    // The connection is closed while the library's code is still loaded and watch still exists.
    close(handle);
    FreeLibrary(library);
    try {
        // A failed stop is ignored: the results are already printed.
        control.run({L"stop"});
    } catch (const std::exception&) {
    }
    // Gives the host up to ten seconds to exit, since files it still holds open might not be
    // deletable from the data folder.
    WaitForSingleObject(host.get(), 10000);
    remove_tree(root);
    remove_tree(data);
    return 0;
}
