// "/import <file>": user choices from an XML file written by an outside tool (an
// installer) applied to the product settings, the engine settings and a new weekly scan
// schedule.
#include <windows.h>

#include <bitset>
#include <sstream>
#include <string>
#include <vector>

#include "av/engine_settings.h"
#include "av/schedule_settings.h"
#include "config/folders.h"
#include "config/product.h"
#include "kst/application.h"
#include "kst/command_message_consumer.h"
#include "kst/detail_log.h"
#include "kst/maintenance_commands.h"
#include "replay/checked_handle.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "util/string_format.h"
#include "util/strings.h"
#include "xml/xml.h"

namespace kst {
namespace {

constexpr int default_scan_hour = 19;
constexpr const char* scan_weekdays = "0000100"; // weekly, as the default schedule

// Bounds of what an import may bring: the file (read whole into memory), the drive list
// (one path per drive letter, each fitting a MAX_PATH buffer) and every other text (a
// host name is at most 253 characters; the rest are numbers, flags and a time).
constexpr DWORD max_file_bytes = 1024 * 1024;
constexpr size_t max_drive_paths = 26;
constexpr size_t max_path_length = MAX_PATH - 1;
constexpr size_t max_text_length = 255;
const wchar_t* const text_settings[] = {
    L"ScanMemory",  L"SecuritySetting", L"ScanPredefinedFiles",     L"proxySettings",
    L"proxyServer", L"proxyPort",       L"EnableScheduledScanning", L"ScheduleScan"};

[[noreturn]] void refuse(const std::wstring& fault)
{
    throw replay::exception_w(L"import: %s; nothing is imported", fault.c_str());
}

class import_file {
public:
    explicit import_file(const std::wstring& path)
    {
        const std::vector<char> content = read(path);
        if (!document_.load_buffer(content.data(), content.size())) {
            document_.reset();
            throw unparsable(path);
        }
        check_bounds();
    }

    // The text of the setting; false when the file does not hold it.
    bool text(const wchar_t* id, std::wstring& value) const
    {
        pugi::xml_node node;
        if (!xml::select_node(document_, L"/application/value[@id=\"" + std::wstring(id) + L"\"]", node))
            return false;
        value = xml::node_text(node);
        return true;
    }

    // A decimal number at the start of the setting's text; a text that starts with none
    // is logged and the setting ignored.
    bool number(const wchar_t* id, long long& value) const
    {
        std::wstring text;
        if (!this->text(id, text)) return false;
        std::wistringstream stream(text);
        if (stream >> value) return true;
        ignored(id, text, L"is not a number");
        return false;
    }

    // "a,b,hh:mm" (the first two parts are not used): the scan's time of day.
    bool time_of_day(const wchar_t* id, int& hour, int& minute) const
    {
        std::wstring text;
        if (!this->text(id, text)) return false;
        const size_t first = text.find(L',');
        const size_t second = first == std::wstring::npos ? first : text.find(L',', first + 1);
        const std::wstring third = second == std::wstring::npos
                                       ? std::wstring()
                                       : text.substr(second + 1, text.find(L',', second + 1) - second - 1);
        const size_t colon = third.find(L':');
        long long h = -1, m = -1;
        if (second == std::wstring::npos || colon == std::wstring::npos ||
            !(std::wistringstream(third.substr(0, colon)) >> h) ||
            !(std::wistringstream(third.substr(colon + 1)) >> m) || h < 0 || h > 23 || m < 0 || m > 59) {
            ignored(id, text, L"holds no time of day");
            return false;
        }
        hour = static_cast<int>(h);
        minute = static_cast<int>(m);
        return true;
    }

    static void ignored(const wchar_t* id, const std::wstring& text, const wchar_t* fault)
    {
        replay::log_error_w(L"import: %s \"%s\" %s; the setting is ignored", id,
                            util::escape_control_characters_w(text).c_str(), fault);
    }

private:
    static xml::BadXml unparsable(const std::wstring& path)
    {
        return xml::BadXml(util::wstring_printf(L"Couldn't parse user settins file %s",
                                                util::escape_control_characters_w(path).c_str()));
    }

    // The file's bytes; a file larger than the bound is refused before it is read.
    static std::vector<char> read(const std::wstring& path)
    {
        const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE) throw unparsable(path);
        const replay::checked_handle file(opened);
        const std::wstring too_large = util::wstring_printf(L"the file %s is larger than %u bytes",
                                                            util::escape_control_characters_w(path).c_str(),
                                                            static_cast<unsigned>(max_file_bytes));
        LARGE_INTEGER size = {};
        if (!GetFileSizeEx(file.get(), &size)) throw unparsable(path);
        if (size.QuadPart > max_file_bytes) refuse(too_large);
        // One byte more than allowed tells a file that grew since its size was taken.
        std::vector<char> content(max_file_bytes + 1);
        DWORD total = 0;
        for (DWORD got = 0; total < content.size(); total += got) {
            if (!ReadFile(file.get(), content.data() + total, static_cast<DWORD>(content.size()) - total,
                          &got, nullptr))
                throw unparsable(path);
            if (got == 0) break;
        }
        if (total > max_file_bytes) refuse(too_large);
        content.resize(total);
        return content;
    }

    // Every value within its bound, checked before anything is changed.
    void check_bounds() const
    {
        std::wstring value;
        if (text(L"DrivesToScan", value)) {
            size_t paths = 0;
            for (size_t begin = 0; begin <= value.size();) {
                size_t end = value.find(L';', begin);
                if (end == std::wstring::npos) end = value.size();
                if (end - begin > max_path_length)
                    refuse(util::wstring_printf(L"DrivesToScan holds a path longer than %u characters",
                                                static_cast<unsigned>(max_path_length)));
                if (end > begin) ++paths;
                begin = end + 1;
            }
            if (paths > max_drive_paths)
                refuse(util::wstring_printf(L"DrivesToScan holds more than %u paths",
                                            static_cast<unsigned>(max_drive_paths)));
        }
        for (const wchar_t* id : text_settings)
            if (text(id, value) && value.size() > max_text_length)
                refuse(util::wstring_printf(L"%s is longer than %u characters", id,
                                            static_cast<unsigned>(max_text_length)));
    }

    pugi::xml_document document_;
};

void import_product_settings(const import_file& file)
{
    config::product product(config::product_cfg_path());
    std::wstring drives;
    if (file.text(L"DrivesToScan", drives)) product.set_drives_to_scan(drives);
    long long scan_memory = 0;
    if (file.number(L"ScanMemory", scan_memory)) product.set_scan_memory(scan_memory != 0);
}

void import_engine_settings(const import_file& file, command_engine_connection& connection)
{
    av::engine& engine = connection.engine();
    const av::engine_settings before = engine.get_engine_settings();
    av::engine_settings settings = before;

    long long security = 0;
    if (file.number(L"SecuritySetting", security)) {
        // Protection on or off, updates automatic or not.
        if (security == 1 || security == 3) engine.activate_protection();
        if (security == 2 || security == 4) engine.deactivate_protection();
        if (security >= 1 && security <= 4) settings.upd_s.is_automatic = security <= 2;
    }
    std::wstring text;
    if (file.text(L"ScanPredefinedFiles", text)) settings.use_extensions = text == L"1";
    if (file.text(L"proxySettings", text)) settings.upd_s.use_proxy = text == L"1";
    if (file.text(L"proxyServer", text)) settings.upd_s.proxy_host = text;
    long long port = 0;
    if (file.number(L"proxyPort", port)) {
        if (port >= 0 && port <= 65535)
            settings.upd_s.proxy_port = static_cast<uint16_t>(port);
        else
            import_file::ignored(L"proxyPort", std::to_wstring(port), L"is no port (0..65535)");
    }
    settings.upd_s.update_url = application::default_update_address();

    const bool unchanged = av::engine_settings_equal(settings, before);
    replay::reset_event_checked(connection.consumer().settings_event());
    engine.set_engine_settings(settings, true);
    if (unchanged) {
        // The engine may not answer a set that changes nothing.
        replay::set_event_checked(connection.consumer().settings_event());
        log_detail(L"engine settings are not changed");
    }
}

// A new weekly schedule, not derived from the engine's: scans at the file's time of day
// (19 h and the current minute when it names none), on when the file says so.
void import_schedule(const import_file& file, command_engine_connection& connection)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    int hour = default_scan_hour;
    int minute = now.wMinute;
    file.time_of_day(L"ScheduleScan", hour, minute);
    std::wstring enabled;

    av::schedule_settings schedule;
    schedule.mode = 1;
    schedule.time = av::today_at_local_time(hour, minute, now.wSecond);
    schedule.weekdays = std::bitset<7>(scan_weekdays);
    schedule.day_of_month = 0;
    schedule.scan_settings.scan_memory = true;
    schedule.scan_settings.scan_local_machine = true;
    schedule.enabled = file.text(L"EnableScheduledScanning", enabled) && enabled == L"1";

    replay::reset_event_checked(connection.consumer().schedule_event());
    connection.engine().set_schedule_settings(schedule, true);
}

} // namespace

void perform_import_command(const std::wstring& path)
{
    command_engine_connection connection;
    // From here on a failure ends the import only: what was stored before it stays.
    try {
        connection.consumer().wait_for_engine_data();
        log_detail(util::wstring_printf(L"Importing user settings from %s",
                                        util::escape_control_characters_w(path).c_str()));
        const import_file file(path);
        import_product_settings(file);
        import_engine_settings(file, connection);
        import_schedule(file, connection);
        connection.consumer().wait_for_engine_data();
    } catch (const replay::exception_w& e) {
        replay::log_error_w(L"%s", e.message_w().c_str());
    } catch (const replay::exception& e) {
        replay::log_error("%s", e.message().c_str());
    } catch (const std::exception& e) {
        replay::log_error("%s", e.what());
    }
}

} // namespace kst
