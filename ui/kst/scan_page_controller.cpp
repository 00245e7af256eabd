#include "kst/scan_page_controller.h"

#include "config/folders.h"
#include "config/product.h"
#include "config/update_scope.h"

namespace kst {

int detect_spyware_mask()
{
    config::product product(config::product_cfg_path());
    config::update_scope<config::spyware_impl> scope(product);
    return scope.data().m_detect_spyware_mask;
}

std::wstring system_drive_root()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    const std::wstring windows(folder, length < MAX_PATH ? length : 0);
    const size_t colon = windows.find(L':');
    return colon == std::wstring::npos ? std::wstring() : windows.substr(0, colon + 1) + L"\\";
}

scan_page_controller::scan_page_controller(const htmlayout::element& root, HWND view_window,
                                           translator& texts, av::engine& engine)
    : root_(root), view_window_(view_window), texts_(texts), engine_(engine)
{}

void scan_page_controller::on_scanning_memory() {}
void scan_page_controller::on_scanning_files() {}
void scan_page_controller::on_scan_canceling() {}
void scan_page_controller::on_scan_canceled() {}
void scan_page_controller::on_scan_finished() {}
void scan_page_controller::on_object_scanned(const std::wstring&, int32_t) {}
void scan_page_controller::on_infection_found(const av::infection&) {}
void scan_page_controller::on_running_scan(const av::scan_settings&, int32_t, int32_t, const std::wstring&) {}
void scan_page_controller::clear_previous_results(bool) {}
void scan_page_controller::show_sub_page(const std::wstring&) {}
void scan_page_controller::refresh_elapsed_time() {}

av::scan_settings scan_page_controller::quick_scan_settings() const
{
    av::scan_settings settings;
    const std::wstring drive = system_drive_root();
    if (!drive.empty()) settings.paths.push_back(drive);
    settings.detect_spyware = (detect_spyware_mask() & seek_all_threats_quick_scan) != 0;
    settings.detect_viruses = true;
    settings.detect_only = engine_.get_engine_settings().ap_detect_only;
    return settings;
}

av::scan_settings scan_page_controller::full_scan_settings() const
{
    av::scan_settings settings;
    settings.scan_memory = true;
    settings.scan_local_machine = true;
    settings.detect_spyware = (detect_spyware_mask() & seek_all_threats_full_scan) != 0;
    settings.detect_viruses = true;
    settings.detect_only = engine_.get_engine_settings().ap_detect_only;
    return settings;
}

void scan_page_controller::start_scan(const av::scan_settings&, bool) {}
void scan_page_controller::update_start_custom_scan(const htmlayout::element&) {}
void scan_page_controller::expand_tree_node(const htmlayout::element&) {}
bool scan_page_controller::handle_click(const htmlayout::element&)
{
    return false;
}
void scan_page_controller::on_lightbox_answer() {}

} // namespace kst
