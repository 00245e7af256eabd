// 200 mails with a 1 MiB attachment each arriving at once at the installed add-in under the
// Outlook host stand-in: the time until the last result is logged and the host's longest
// message-loop stall, against a bare engine client scanning the same 200 buffers in the same
// run. Prints its figures; run it through tray/tests/run_installed --components "engine addin".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "av/sync_engine.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/outlook_host_process.h"

namespace {

constexpr int mail_count = 200;
constexpr size_t attachment_size = 1024 * 1024;

// The tick count advances in steps of some 10 to 16 ms, fine enough for runs of seconds; a
// difference of 1500 gives 1.5.
double seconds_since(ULONGLONG start)
{
    return static_cast<double>(GetTickCount64() - start) / 1000.0;
}

// The bytes the host's "size:N" attachments carry.
std::string attachment_bytes()
{
    std::string bytes(attachment_size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

} // namespace

int main()
{
    // Lives until main returns, so the bare client and the add-in are measured against the same
    // engine host.
    standins::engine::tests::engine_host engine;

    // The bare client: the engine connection alone, one buffer after the other.
    double bare_seconds = 0;
    {
        // The buffer and the bare connection end with this block, before the add-in is measured.
        const std::string bytes = attachment_bytes();
        av::sync_engine scanner;
        // The first scan also waits for the engine's state and settings; done before the clock
        // starts, it keeps that wait out of the figure.
        scanner.scan(L"warm-up", bytes.data(), 16);
        const ULONGLONG start = GetTickCount64();
        // Each buffer gets its own name, from <bench-1@t>::data.bin to <bench-200@t>::data.bin,
        // because the scanner tells call-backs apart by name.
        for (int i = 1; i <= mail_count; ++i)
            scanner.scan(L"<bench-" + std::to_wstring(i) + L"@t>::data.bin", bytes.data(), bytes.size());
        bare_seconds = seconds_since(start);
    }

    // Done before the host starts, so that lines of an earlier run are not counted as results of
    // this one.
    addin_test::remove_addin_log();
    addin_test::outlook_host host;
    // In these returns the comma operator drops printf's result and main ends with 1.
    for (const wchar_t* command :
         {L"version 12.0.0.6000", L"store POP kind=skPstUnicode account=pop3", L"load", L"connect"})
        if (!host.command(command)) return std::printf("host refused a command\n"), 1;
    if (!addin_test::wait_for_line("connected")) return std::printf("the add-in did not connect\n"), 1;
    if (!host.command(L"mail POP <bench@t> subject=Bench attach=data.bin:size:" +
                      std::to_wstring(attachment_size) + L" count=" + std::to_wstring(mail_count) +
                      L" quiet"))
        return std::printf("host refused the mails\n"), 1;
    host.command(L"stats reset");
    // Both add-in figures count from this start, so the time to the last result includes the time
    // of the events.
    const ULONGLONG start = GetTickCount64();
    host.command(L"fire unannounced");
    const double events_seconds = seconds_since(start);
    int results = 0;
    // Ends at 200 results or after 15 minutes. The count is polled, so the total can be late by
    // about one 20 ms sleep and one count; a run cut short still prints its figures.
    while (results < mail_count && GetTickCount64() - start < 900000) {
        Sleep(20);
        results = addin_test::count_lines_starting("[OK] <bench-");
    }
    const double addin_seconds = seconds_since(start);
    host.command(L"stats");
    std::string stats = "(no stats)";
    // Later lines overwrite earlier ones, so the last stats line in the trace is used.
    for (const auto& line : host.trace())
        if (line.compare(0, 6, "stats ") == 0) stats = line;
    // Reads the number behind "name=": a line with "longest-events-ms=12.5" gives 12.5, and a
    // figure that is absent gives 0.
    auto figure = [&](const std::string& name) {
        const size_t at = stats.find(name + "=");
        return at == std::string::npos ? 0.0 : std::atof(stats.c_str() + at + name.size() + 1);
    };
    const double longest_ms = figure("longest-dispatch-ms");
    const double events_ms = figure("longest-events-ms");

    std::printf("mails: %d with one %zu-byte attachment each, results logged: %d\n", mail_count,
                attachment_size, results);
    std::printf("bare client, 200 buffers one after the other:  %.2f s (%.1f ms per buffer)\n", bare_seconds,
                1000.0 * bare_seconds / mail_count);
    std::printf("add-in, from the events to the last result:    %.2f s (%.1f ms per mail)\n", addin_seconds,
                1000.0 * addin_seconds / mail_count);
    std::printf("  the 200 new-mail events themselves:          %.2f s\n", events_seconds);
    std::printf("host's message loop: %s\n", stats.c_str());
    std::printf("ratio add-in / bare client (time to the last result): %.2f\n",
                bare_seconds > 0 ? addin_seconds / bare_seconds : 0.0);
    // The stalls are also given in bare scans to make them comparable between machines: 10 s for
    // 200 buffers is 50 ms each, so a stall of 100 ms prints as 2.00.
    const double bare_ms = bare_seconds > 0 ? 1000.0 * bare_seconds / mail_count : 0.0;
    std::printf("longest stall of the host's message loop: %.1f ms (%.2f bare scans of one buffer)\n",
                longest_ms, bare_ms > 0 ? longest_ms / bare_ms : 0.0);
    std::printf("the 200 new-mail events in one go: %.1f ms on the host's thread (%.2f bare scans)\n",
                events_ms, bare_ms > 0 ? events_ms / bare_ms : 0.0);
    // Missing results fail the run; the times themselves are not judged.
    return results == mail_count ? 0 : 1;
}
