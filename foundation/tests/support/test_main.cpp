/*
 * Runs a requested child body and exits with its code; otherwise runs the tests.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    int child = test_support::run_child_if_requested();
    if (child != -1) return child;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
