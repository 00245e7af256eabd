#pragma once
// The Authenticode check of a downloaded installer package: the tray offers and opens
// only a package whose signature verifies. The offer is checked with every icon refresh,
// so the verdict on a file is kept while its size and times stay the same, and a rejected
// package is logged once per such state of its file. GUI thread.
#include <windows.h>

#include <map>
#include <string>

#include "file_identity.h"

// WinVerifyTrust's answer for the file (generic verify action, no user interface): 0 when
// its signature verifies.
long verify_file_signature(const std::wstring& path);

class installer_signature_check {
public:
    installer_signature_check() = default;
    installer_signature_check(const installer_signature_check&) = delete;
    installer_signature_check& operator=(const installer_signature_check&) = delete;

    // True when the signature verifies; an unchanged file keeps its last verdict.
    bool accepted(const std::wstring& path);
    // Verified again, whatever was kept: just before the package is opened.
    bool accepted_now(const std::wstring& path);

private:
    struct verdict {
        file_identity identity;
        long result = 0;
    };

    // Keeps the verdict; a rejection not yet told for this state of the file is logged.
    bool judge(const std::wstring& path, const file_identity& identity, long result);

    std::map<std::wstring, verdict> verdicts_;
};
