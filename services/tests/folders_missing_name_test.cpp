/*
 * Initialises config from a module that lacks string 2002 and checks that the failure keeps the
 * brand name but leaves the product name empty.
 */
#include "config/folders.h"

#include <gtest/gtest.h>

#include "replay/exception.h"

TEST(folders, a_string_table_without_2002_fails_after_storing_2001)
{
    try {
        config::init_module(GetModuleHandleW(nullptr));
        FAIL() << "expected an error";
    } catch (const replay::exception& e) {
        EXPECT_EQ("resource string 2002 is not found", e.message());
    }
    EXPECT_EQ(L"NorvikAntiVirus", config::brand_folder_name());
    EXPECT_EQ(L"", config::product_name());
}
