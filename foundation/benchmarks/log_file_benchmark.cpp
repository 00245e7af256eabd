// Cost of one log line through the file sink (named mutex, size check, seek, write)
// and through a whole dispatcher, against a plain WriteFile of the same bytes.
#include <windows.h>

#include <cstdio>
#include <string>

#include "replay/log/file.h"
#include "replay/log_dispatcher.h"
#include "replay/real_mutex.h"
#include "replay/unicode.h"

namespace {

constexpr int lines = 20000;

double now_us()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

std::wstring temp_base()
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"log_benchmark_" + std::to_wstring(GetCurrentProcessId());
}

void report(const char* what, double total_us)
{
    std::printf("%-44s %8.2f us/line  (%d lines, %.0f ms)\n", what, total_us / lines, lines, total_us / 1000);
}

} // namespace

int main()
{
    const std::string prefix = "2015/03/02 09:05:07 !  ";
    const std::string text = "[1234] main_view::on_message exception: registry2.key_error[x]";
    const std::wstring base = temp_base();
    const std::string narrow_base = replay::unicode::to_multibyte(base, CP_ACP, true);

    {
        // Wine's server is slow for the first few thousand calls of a process.
        replay::real_mutex warm_up(replay::log::file::mutex_name(narrow_base + ".warm"));
        for (int i = 0; i < 5000; ++i) {
            warm_up.lock();
            warm_up.unlock();
        }
    }
    {
        const std::wstring plain = base + L".plain.txt";
        HANDLE h = CreateFileW(plain.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::string bytes = prefix + text + "\r\n";
        const double start = now_us();
        for (int i = 0; i < lines; ++i) {
            DWORD written = 0;
            WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
        report("plain WriteFile of the same bytes", now_us() - start);
        CloseHandle(h);
        DeleteFileW(plain.c_str());
    }
    {
        replay::log::file sink(narrow_base, 1ull << 32, 1);
        const double start = now_us();
        for (int i = 0; i < lines; ++i) sink.write(3, prefix, text);
        report("log::file::write", now_us() - start);
    }
    DeleteFileW((base + L".log.txt").c_str());
    {
        replay::log_dispatcher log;
        log.add_listener(new replay::log::file(narrow_base, 1ull << 32, 1));
        const double start = now_us();
        for (int i = 0; i < lines; ++i) replay::log_write(log, 3, text);
        report("log_write through a dispatcher to the file", now_us() - start);
    }
    DeleteFileW((base + L".log.txt").c_str());
    {
        replay::real_mutex mutex(replay::log::file::mutex_name(narrow_base + ".alone"));
        const double start = now_us();
        for (int i = 0; i < lines; ++i) {
            mutex.lock();
            mutex.unlock();
        }
        report("named mutex lock and unlock alone", now_us() - start);
    }
    return 0;
}
