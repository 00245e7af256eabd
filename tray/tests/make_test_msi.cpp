// tray_test_msi PATH VERSION: writes an installer package of that ProductVersion, which
// sign_packages then signs. Exit code 0 when written.
#include <windows.h>

#include <cstdio>

#include "tests/support/test_packages.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tray_test_msi PATH VERSION\n");
        return 2;
    }
    DeleteFileW(argv[1]);
    if (tray_test::make_msi(argv[1], argv[2])) return 0;
    std::fprintf(stderr, "tray_test_msi: the installer's API failed\n");
    return 1;
}
