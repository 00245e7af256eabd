// Cost of one log line through the file sink (named mutex, size check, seek, write) and
// through a whole dispatcher, against what the sink must do at least: a named-mutex
// round trip, a seek to the end and a WriteFile of the same bytes. Each figure is the
// cost per line of one batch; min, median and max over the batches.
#include <windows.h>

#include <cstdio>
#include <string>

#include "replay/log/file.h"
#include "replay/log_dispatcher.h"
#include "replay/real_mutex.h"
#include "tests/support/samples.h"

namespace {

constexpr int batches = 20;
constexpr int lines = 1000; // per batch

std::wstring temp_base()
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"log_benchmark_" + std::to_wstring(GetCurrentProcessId());
}

} // namespace

int main()
{
    using test_support::print_spread;
    using test_support::spread_of;
    using test_support::time_runs;
    const std::string prefix = "2015/03/02 09:05:07 !  ";
    const std::string text = "[1234] main_view::on_message exception: registry2.key_error[x]";
    const std::wstring base = temp_base();

    {
        // Wine's server is slow for the first few thousand calls of a process.
        replay::real_mutex warm_up(replay::log::file::mutex_name(base + L".warm"));
        for (int i = 0; i < 5000; ++i) {
            warm_up.lock();
            warm_up.unlock();
        }
    }
    std::printf("us per line, %d batches of %d lines\n", batches, lines);
    {
        replay::real_mutex mutex(replay::log::file::mutex_name(base + L".reference"));
        const std::wstring plain = base + L".reference.txt";
        HANDLE h = CreateFileW(plain.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::string bytes = prefix + text + "\r\n";
        print_spread("reference: named mutex + seek + WriteFile",
                     spread_of(time_runs(batches, lines,
                                         [&](int) {
                                             for (int i = 0; i < lines; ++i) {
                                                 mutex.lock();
                                                 LARGE_INTEGER zero{};
                                                 SetFilePointerEx(h, zero, nullptr, FILE_END);
                                                 DWORD written = 0;
                                                 WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()),
                                                           &written, nullptr);
                                                 mutex.unlock();
                                             }
                                         })),
                     "us");
        CloseHandle(h);
        DeleteFileW(plain.c_str());
    }
    {
        replay::log::file sink(base, 1ull << 32, 1);
        print_spread("log::file::write",
                     spread_of(time_runs(batches, lines,
                                         [&](int) {
                                             for (int i = 0; i < lines; ++i) sink.write(3, prefix, text);
                                         })),
                     "us");
    }
    DeleteFileW((base + L".log.txt").c_str());
    {
        replay::log_dispatcher log;
        log.add_listener(new replay::log::file(base, 1ull << 32, 1));
        print_spread("log_write through a dispatcher to the file",
                     spread_of(time_runs(batches, lines,
                                         [&](int) {
                                             for (int i = 0; i < lines; ++i) replay::log_write(log, 3, text);
                                         })),
                     "us");
    }
    DeleteFileW((base + L".log.txt").c_str());
    return 0;
}
