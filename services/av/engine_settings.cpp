/*
 * Decides whether two settings values match by comparing their members one by one, stopping at the
 * first difference.
 */
#include "av/engine_settings.h"

namespace av {

bool engine_settings_equal(const engine_settings& a, const engine_settings& b)
{
    // Lists compare element by element in order and strings compare exactly, so extensions "exe,
    // dll" and "dll, exe" count as different. A new member goes unnoticed until it is added here.
    return a.detect_spyware == b.detect_spyware && a.detect_viruses == b.detect_viruses &&
           a.ap_detect_only == b.ap_detect_only && a.use_exclusions == b.use_exclusions &&
           a.aux_list == b.aux_list && a.use_extensions == b.use_extensions && a.extensions == b.extensions &&
           a.ap_scan_archives == b.ap_scan_archives && a.ap_max_scan_file_size == b.ap_max_scan_file_size &&
           a.ap_scan_type == b.ap_scan_type && a.ap_heu_level == b.ap_heu_level &&
           a.upd_s.update_url == b.upd_s.update_url && a.upd_s.use_proxy == b.upd_s.use_proxy &&
           a.upd_s.proxy_host == b.upd_s.proxy_host && a.upd_s.proxy_port == b.upd_s.proxy_port &&
           a.upd_s.is_automatic == b.upd_s.is_automatic && a.upd_s.proxy_user == b.upd_s.proxy_user &&
           a.upd_s.proxy_password == b.upd_s.proxy_password && a.ap_try_disinfect == b.ap_try_disinfect;
}

} // namespace av
