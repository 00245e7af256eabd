#pragma once
// The other edition's name as the texts show it ("OppositeProductName").
#include <string>

namespace kst {

// HKLM "SOFTWARE\<brand>\<suite product id>", string "OppositeProductForTranslations";
// when that cannot be read, opposite_name_from_suite_file of product_sys.cfg's
// m_suite_opposite_file_name. Never throws.
std::wstring opposite_product_name();

// The folder that holds the other edition's suite file: the second-to-last of the path's
// backslash-separated parts; empty when there are fewer than three parts.
std::wstring opposite_name_from_suite_file(const std::wstring& path);

} // namespace kst
