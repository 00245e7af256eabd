// The default engine settings, schedule and update address, shared by "/default", the
// import command and the settings page's restore action.
#include <windows.h>

#include <bitset>
#include <iterator>
#include <string>

#include "config/folders.h"
#include "config/product.h"
#include "config/suite.h"
#include "config/update_scope.h"
#include "kst/application.h"
#include "kst/detail_log.h"
#include "kst/exception_reporter.h"
#include "kst/game_mode.h"
#include "service/update.h"
#include "replay/log.h"
#include "replay/registry2_key.h"

namespace kst {
namespace {

// The file extensions real-time protection scans by default, in the engine's order.
const wchar_t* const default_extensions[] = {
    L"386",  L"ACCDB", L"ADE", L"ADP",  L"ANS",  L"BAS",  L"BAT",  L"CHM",  L"CMD",  L"COM",
    L"CPL",  L"CRT",   L"CSC", L"DLL",  L"DOC",  L"DOCM", L"DOCX", L"DOT",  L"DOTM", L"DOTX",
    L"DRV",  L"EML",   L"EXE", L"HLP",  L"HTA",  L"INF",  L"INS",  L"ISP",  L"JS",   L"JSE",
    L"MDB",  L"MDE",   L"MPP", L"MPT",  L"MSC",  L"MSI",  L"MSP",  L"NT",   L"OCX",  L"PCD",
    L"PHP",  L"PIF",   L"POT", L"POTM", L"POTX", L"PPAM", L"PPS",  L"PPSM", L"PPSX", L"PPT",
    L"PPTM", L"PPTX",  L"PRC", L"PRG",  L"REG",  L"RTF",  L"SCR",  L"SCT",  L"SHB",  L"SHS",
    L"SWF",  L"SYS",   L"VB",  L"VBE",  L"VBS",  L"VXD",  L"WIZ",  L"WSC",  L"WSF",  L"WSH",
    L"XLA",  L"XLAM",  L"XLS", L"XLSB", L"XLSM", L"XLSX", L"XLT",  L"XLTM", L"XLTX", L"ZL"};
static_assert(sizeof(default_extensions) / sizeof(default_extensions[0]) == 80, "the default table");

// The definitions server's address when the installation names none.
constexpr const wchar_t* builtin_update_address = L"http://download.example.com/Update/CNKSDefsV3/";

// Weekly scans on these days, the first character standing for the highest bit.
constexpr const char* default_weekdays = "0000100";
constexpr int default_scan_hour = 19;

} // namespace

std::wstring application::default_update_address()
{
    try {
        const replay::registry2_key brand =
            replay::registry2_key::open_subkey(replay::registry2_key::open_handle(HKEY_LOCAL_MACHINE),
                                               L"Software\\" + config::brand_folder_name(), false);
        std::wstring address = brand.get_string(L"DefUpdateUrl");
        if (!address.empty()) return address;
    } catch (const std::exception&) {
        // Not installed or unreadable: the built-in address.
    }
    return builtin_update_address;
}

av::engine_settings application::default_engine_settings()
{
    av::engine_settings s;
    s.detect_spyware = true;
    s.detect_viruses = true;
    s.use_exclusions = true;
    s.use_extensions = true;
    s.extensions.assign(std::begin(default_extensions), std::end(default_extensions));
    s.ap_scan_archives = false;
    s.ap_max_scan_file_size = 61440;
    s.ap_scan_type = 0;
    s.ap_heu_level = 0;
    s.ap_try_disinfect = true;
    s.ap_detect_only = false;
    s.upd_s.update_url = default_update_address();
    s.upd_s.use_proxy = false;
    s.upd_s.proxy_port = 0;
    s.upd_s.is_automatic = true;
    replay::log_info("Defaults: v=%d s=%d", s.detect_viruses ? 1 : 0, s.detect_spyware ? 1 : 0);
    return s;
}

av::schedule_settings application::default_schedule_settings()
{
    replay::log_info("application::default_schedule_settings");
    av::schedule_settings s;
    s.mode = 1; // weekly
    s.time = av::today_at_local_time(default_scan_hour, 0, 0);
    s.weekdays = std::bitset<7>(default_weekdays);
    s.day_of_month = 0;
    s.scan_settings.scan_memory = true;
    s.scan_settings.scan_local_machine = true;
    s.scan_settings.scan_type = 0;
    s.scan_settings.heu_level = 0;
    s.scan_settings.detect_spyware = true;
    s.scan_settings.detect_viruses = true;
    s.enabled = true;
    replay::log_info("Schedule: v=%d s=%d", s.scan_settings.detect_viruses ? 1 : 0,
                     s.scan_settings.detect_spyware ? 1 : 0);
    return s;
}

void application::set_default_engine_settings(av::engine& engine)
{
    set_default_engine_settings(engine, default_engine_settings(), default_schedule_settings());
}

void application::set_default_engine_settings(av::engine& engine, const av::engine_settings& settings,
                                              const av::schedule_settings& schedule)
{
    replay::log_info("application::set_default_engine_settings");
    try {
        engine.activate_protection();
    } catch (...) {
        // The settings still go: protection is the engine's to switch later.
        log_detail(L"AP operation failed at this time");
    }
    engine.set_engine_settings(settings, true);
    engine.set_schedule_settings(schedule, true);
    log_detail(L"default engine settings set");
}

void application::restore_default_settings(av::engine& engine)
{
    set_default_engine_settings(engine);
    // The defaults update automatically: the service, this edition's file and the other
    // edition's game mode follow, so that pages, service and both trays agree.
    try {
        service::update(config::suite(config::suite_cfg_path()).product_id())
            .set_update_mode(L"Installer", 0);
    } catch (...) {
        replay::log_error_w(L"restore defaults: service update mode not set: %s", exception_text().c_str());
    }
    {
        config::product product(config::product_cfg_path());
        config::update_scope<config::spyware_impl> scope(product);
        scope.data().m_scan_network_drives = 0;
        scope.data().m_game_mode = 0;
        scope.data().m_automatic_update_enabled = 1;
        scope.commit();
    }
    store_opposite_game_mode(false);
}

} // namespace kst
