#pragma once
// Settings files of the in-process tests' own names (ui_test_names.rc): a working
// suite.cfg, product.cfg and product_sys.cfg, written afresh.
#include <windows.h>

#include <string>

#include "config/config_storage.h"
#include "config/folders.h"
#include "config/spyware_impl.h"
#include "config/spyware_sys_impl.h"
#include "config/suite_impl.h"

namespace ui_test {

constexpr const wchar_t* community_url = L"http://www.example.com/community/";

// `service_end_point`: the background service's RPC endpoint in suite.cfg.
inline void write_own_settings(const std::wstring& service_end_point = std::wstring())
{
    config::init_module(GetModuleHandleW(nullptr));
    config::suite_impl suite;
    suite.m_product_id = L"CNPRO";
    suite.m_last_used_language = L"EN";
    suite.m_partner_id = L"0";
    suite.m_community_url = community_url;
    suite.m_service_end_point = service_end_point;
    config::save_file(config::suite_cfg_path(), suite);
    config::spyware_impl product;
    product.m_language = L"EN";
    product.m_start_counter = 5;
    config::save_file(config::product_cfg_path(), product);
    config::save_file(config::product_sys_cfg_path(), config::spyware_sys_impl());
}

} // namespace ui_test
