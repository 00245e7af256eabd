// The settings page's protection and scanning controls: the four-way security setting,
// heuristics, the largest file real-time protection scans and its unit, and the check
// boxes of engine and product fields.
#include <cmath>
#include <cwchar>

#include "Dulmaric/entry_points.h"
#include "config/folders.h"
#include "config/product.h"
#include "config/suite.h"
#include "kst/settings_page_controller.h"
#include "replay/log.h"
#include "service/update.h"
#include "util/string_format.h"

namespace kst {
namespace {

// The security radios' values: protection on, automatic updates on.
struct security_row {
    const char* id;
    bool protection;
    bool automatic;
};
// Each of the four on/off pairs stands here once, so for any state exactly one row matches in
// update_security_settings. The numbers agree with the cases in on_security_setting, so the two
// must change together.
const security_row security_rows[] = {
    {"1", true, true},
    {"2", false, true},
    {"3", true, false},
    {"4", false, false},
};

// The service's update mode for automatic updates on or off.
constexpr long automatic_update_mode = 0;
constexpr long manual_update_mode = 2;

// Kilobytes from the edit's text in the unit shown: not a number gives 0, and what
// does not fit the engine's 32-bit field is held at its ends.
uint32_t kilobytes_of(const std::wstring& text, const std::wstring& unit)
{
    wchar_t* end = nullptr;
    double x = wcstod(text.c_str(), &end);
    // wcstod leaves end at the start of the text when it read no number. It also accepts the word
    // "nan", and a NaN would pass both range checks below, since every ordered comparison with it
    // is false.
    if (end == text.c_str() || std::isnan(x)) x = 0;
    // Any other unit, "kb" included, leaves the number as it is. "1.5" with "mb" gives 1536, "2"
    // with "gb" gives 2097152.
    if (unit == L"mb")
        x *= 1024;
    else if (unit == L"gb")
        x *= 1024.0 * 1024.0;
    // Both ends are cut off before the cast, because converting a double outside the 32-bit range
    // is undefined. "4096" with "gb" is 4294967296 and so becomes 4294967295; a fraction of a
    // kilobyte is dropped.
    if (x <= 0) return 0;
    if (x >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(x);
}

} // namespace

// Applies one radio to the suite's update service, the engine's protection and the stored
// settings. Value 2, for example, sets the automatic mode in the service, deactivates protection
// and stores is_automatic as true.
void settings_page_controller::on_security_setting(const std::wstring& value)
{
    const long setting = read_decimal(value, -1);
    replay::log_info("settings_page_controller: configuring suite service update mode");
    // Anything thrown here, by reading the suite configuration or by the service, is only logged,
    // so that the engine part below still runs.
    try {
        service::update client(config::suite(config::suite_cfg_path()).product_id());
        client.set_update_mode(L"Installer",
                               setting == 1 || setting == 2 ? automatic_update_mode : manual_update_mode);
        replay::log_info("settings_page_controller: suite service update mode set successfully ");
    } catch (...) {
        replay::log_info("settings_page_controller: suite service update mode was not set successfully ");
    }

    replay::log_info("settings_page_controller: configuring engine update mode.");
    switch (setting) {
    case 1:
    case 3:
        Dulmaric::invoke(&Dulmaric::entry_points::DULM_activate_protection, "DULM_activate_protection",
                         engine_.handle());
        break;
    case 2:
    case 4:
        Dulmaric::invoke(&Dulmaric::entry_points::DULM_deactivate_protection, "DULM_deactivate_protection",
                         engine_.handle());
        break;
    default:
        return;
    }
    // Reached only for 1 to 4. The flag goes to the engine settings and to the product
    // configuration, so that the two agree.
    settings_.upd_s.is_automatic = setting == 1 || setting == 2;
    hand_over_settings(false);
    config::product(config::product_cfg_path()).set_automatic_update_enabled(settings_.upd_s.is_automatic);
}

// Picks the radio from protection_ and is_automatic: with protection on and updates manual, only
// "3" is checked. The state is logged even when there is no page.
void settings_page_controller::update_security_settings()
{
    replay::log_info("security settings updated: ap %s, updates %s", protection_ ? "enabled" : "disabled",
                     settings_.upd_s.is_automatic ? "enabled" : "disabled");
    if (!page_) return;
    for (const security_row& row : security_rows)
        set_checked(row.id, row.protection == protection_ && row.automatic == settings_.upd_s.is_automatic);
}

// The numbers are not in order of strength: normal is 0, off is 1 and high is 2.
// update_heuristics_level holds the reverse mapping and must change with this one. An unknown
// value changes nothing and hands nothing over.
void settings_page_controller::on_heuristics_level(const htmlayout::element& selector)
{
    const std::wstring value = selector.get_value();
    if (value == L"high")
        settings_.ap_heu_level = 2;
    else if (value == L"normal")
        settings_.ap_heu_level = 0;
    else if (value == L"off")
        settings_.ap_heu_level = 1;
    else
        return;
    hand_over_settings(false);
}

void settings_page_controller::update_heuristics_level()
{
    const wchar_t* shown = nullptr;
    switch (settings_.ap_heu_level) {
    case 2:
        shown = L"high";
        break;
    case 0:
        shown = L"normal";
        break;
    case 1:
        shown = L"off";
        break;
    default:
        return;
    }
    by_id("heu_level").set_value(shown);
}

void settings_page_controller::commit_file_size()
{
    settings_.ap_max_scan_file_size =
        kilobytes_of(by_id("ap_max_file_size").get_value(), by_id("ap_max_file_size_unit").get_value());
    hand_over_settings(false);
}

void settings_page_controller::update_file_size()
{
    const std::wstring unit = by_id("ap_max_file_size_unit").get_value();
    htmlayout::element edit = by_id("ap_max_file_size");
    if (unit == L"kb") {
        edit.set_value(std::to_wstring(settings_.ap_max_scan_file_size));
        return;
    }
    float size = static_cast<float>(settings_.ap_max_scan_file_size) / 1024;
    if (unit == L"gb") size /= 1024;
    // The width of 9 puts blanks before short numbers, so 1536 kilobytes in "mb" is 1.50 after
    // five blanks; wcstod in kilobytes_of skips them when the text is read back.
    edit.set_value(util::format_wstring(L"%9.2f", static_cast<double>(size)));
}

// A new unit leaves the stored size alone and only writes it anew in that unit: 1.50 under "mb"
// becomes 1536 under "kb".
void settings_page_controller::on_file_size_unit(const htmlayout::element& selector)
{
    const std::wstring unit = selector.get_value();
    config::product product(config::product_cfg_path());
    if (unit == L"gb")
        product.set_max_file_size_measure(2);
    else if (unit == L"mb")
        product.set_max_file_size_measure(0);
    else if (unit == L"kb")
        product.set_max_file_size_measure(1);
    update_file_size();
}

void settings_page_controller::set_file_size_unit(unsigned measure)
{
    // The selector is set first, because update_file_size takes the unit from the page. Measures
    // other than 1 and 2 show as "mb", which on_file_size_unit stores as 0.
    by_id("ap_max_file_size_unit").set_value(measure == 1 ? L"kb" : measure == 2 ? L"gb" : L"mb");
    update_file_size();
}

void settings_page_controller::on_try_disinfect(const htmlayout::element& he)
{
    settings_.ap_try_disinfect = he.get_state(QLH_STATE_CHECKED);
    hand_over_settings(false);
}

void settings_page_controller::on_detect_only(const htmlayout::element& he)
{
    settings_.ap_detect_only = he.get_state(QLH_STATE_CHECKED);
    hand_over_settings(false);
}

// Unlike the two engine flags above, this one goes to the product configuration and does not pass
// through hand_over_settings.
void settings_page_controller::on_auto_quarantine(const htmlayout::element& he)
{
    config::product(config::product_cfg_path()).set_auto_quarantine(he.get_state(QLH_STATE_CHECKED));
}

void settings_page_controller::on_toolkit_messaging(const htmlayout::element& he)
{
    config::product(config::product_cfg_path())
        .set_toolkit_messaging_enabled(he.get_state(QLH_STATE_CHECKED));
}

void settings_page_controller::on_scan_network_drive(const htmlayout::element& he)
{
    config::product(config::product_cfg_path()).set_scan_network_drives(he.get_state(QLH_STATE_CHECKED));
}

void settings_page_controller::update_toolkit_messaging()
{
    if (!page_) return;
    set_checked("toolkit_messaging", product_settings().m_is_enabled_toolkit_messaging != 0);
}

void settings_page_controller::update_network_drives()
{
    if (!page_) return;
    set_checked("use_network_drives", product_settings().m_scan_network_drives != 0);
}

} // namespace kst
