#pragma once
// The sample mails of addin/tests/mails (our own fixtures), read where they lie in the
// source tree; ADDIN_MAILS_DIR names that folder as Wine sees it.
#include <string>

#include "replay/unicode.h"
#include "tests/support/file_contents.h"

namespace addin_test {

inline std::wstring mails_dir()
{
    return replay::unicode::to_wide(ADDIN_MAILS_DIR, 65001) + L"/";
}

// The file's bytes; empty when it cannot be read.
inline std::string sample(const std::string& name)
{
    return test_support::read_all(mails_dir() + replay::unicode::to_wide(name, 65001));
}

} // namespace addin_test
