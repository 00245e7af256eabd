// Load and save times of product.cfg through the settings store, against a bare
// Boost XML round trip of the same record without encryption.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "config/archive.h"
#include "config/config_storage.h"
#include "config/folders.h"
#include "config/product.h"
#include "config/update_scope.h"

namespace {

double now_ms()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void measure(const char* what, int rounds, const std::function<void(int)>& body)
{
    body(-1); // warm up
    const double start = now_ms();
    for (int i = 0; i < rounds; ++i) body(i);
    std::printf("%-52s %9.3f ms  (%d rounds)\n", what, (now_ms() - start) / rounds, rounds);
}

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
    std::printf("product.cfg: %zu bytes of archive text\n", config::write_archive(record).size());

    measure("bare Boost XML round trip, in memory", 500, [&](int) {
        config::spyware_impl back;
        config::archive_reader(config::write_archive(record)).read(back);
    });
    const std::wstring bare = folder + L"bare.xml";
    measure("bare Boost XML round trip, through a file", 200, [&](int) {
        {
            std::ofstream out(bare.c_str(), std::ios::binary | std::ios::trunc);
            out << config::write_archive(record);
        }
        std::ifstream in(bare.c_str(), std::ios::binary);
        config::spyware_impl back;
        config::archive_reader(std::string(std::istreambuf_iterator<char>(in), {})).read(back);
    });
    measure("read_file (decrypt and parse)", 200, [&](int) {
        config::spyware_impl back;
        config::read_file(path, back);
    });
    measure("load, cold (new path: digest, decrypt, parse)", 100, [&](int i) {
        const std::wstring copy = folder + L"cold" + std::to_wstring(i + 1) + L".cfg";
        CopyFileW(path.c_str(), copy.c_str(), FALSE);
        config::product object(copy);
        object.language();
    });
    measure("load, cached by digest (same unchanged file)", 500, [&](int) {
        config::product object(path);
        object.language();
    });
    measure("save, setter (refresh, .new, encrypt, move)", 100, [&](int i) {
        config::product object(path);
        object.set_start_counter(i);
    });
    measure("save_file alone (encrypt, write, flush, move)", 100,
            [&](int) { config::save_file(path, record); });
    return 0;
}
