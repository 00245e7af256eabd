// Load and save times of product.cfg through the settings store, each against the work it
// cannot avoid, measured in the same run: a cold load against reading, decrypting and
// parsing the same file; a load cached by digest against reading the file and taking its
// MD5; saves against a bare save_file. Each figure is one operation; min, median and max.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/archive.h"
#include "config/config_storage.h"
#include "config/product.h"
#include "config/protect_data.h"
#include "replay/coding/md5.h"
#include "tests/support/samples.h"

namespace {

using test_support::print_spread;
using test_support::spread_of;
using test_support::time_runs;

config::spyware_impl typical_record()
{
    config::spyware_impl r;
    r.m_language = L"EN";
    r.m_drives_to_scan = L"C:\\;D:\\M\u00fcller\\;E:\\";
    r.m_is_system_drive_scanned = 1700000000;
    for (int i = 0; i < 8; ++i)
        r.m_outlook_virus_folder_id[L"store " + std::to_wstring(i)] = L"00000000ABCDEF" + std::to_wstring(i);
    return r;
}

std::string read_bytes(const std::wstring& path)
{
    std::string bytes;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    CloseHandle(h);
    return bytes;
}

} // namespace

int main()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp) + L"settings_benchmark_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"product.cfg";
    const config::spyware_impl record = typical_record();
    config::save_file(path, record);
    std::printf("product.cfg: %zu bytes of archive text; ms per operation\n",
                config::write_archive(record).size());

    // A cold load needs a path the process has not seen: the copies are made before
    // any timing, one per run (and one for the warm-up).
    constexpr int cold_runs = 60;
    std::vector<std::wstring> copies;
    for (int i = -1; i < cold_runs; ++i) {
        copies.push_back(folder + L"cold" + std::to_wstring(i + 1) + L".cfg");
        CopyFileW(path.c_str(), copies.back().c_str(), FALSE);
    }
    auto ms = [](std::vector<double> us) {
        for (double& v : us) v /= 1000;
        return spread_of(us);
    };
    print_spread(
        "reference: read + decrypt + Boost XML of the file",
        ms(time_runs(
            cold_runs, 1,
            [&](int i) {
                config::spyware_impl back;
                config::archive_reader(config::protect_data(read_bytes(copies[i + 1]), false)).read(back);
            })),
        "ms");
    print_spread("load, cold (new path: digest, decrypt, parse)",
                 ms(time_runs(cold_runs, 1,
                              [&](int i) {
                                  config::product object(copies[i + 1]);
                                  object.language();
                              })),
                 "ms");
    print_spread("reference: read + MD5 of the file",
                 ms(time_runs(200, 1, [&](int) { replay::coding::md5(read_bytes(path)).hex_digest(); })),
                 "ms");
    print_spread("load, cached by digest (same unchanged file)",
                 ms(time_runs(200, 1,
                              [&](int) {
                                  config::product object(path);
                                  object.language();
                              })),
                 "ms");
    print_spread("reference: save_file alone (encrypt, write, flush, move)",
                 ms(time_runs(60, 1, [&](int) { config::save_file(path, record); })), "ms");
    print_spread("save, setter (refresh, .new, encrypt, move)",
                 ms(time_runs(60, 1,
                              [&](int i) {
                                  config::product object(path);
                                  object.set_start_counter(i);
                              })),
                 "ms");
    for (const auto& copy : copies) DeleteFileW(copy.c_str());
    return 0;
}
