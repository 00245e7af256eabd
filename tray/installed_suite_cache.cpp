#include "installed_suite_cache.h"

#include <utility>

#include "config/suite.h"

const installed_suite_cache::values& installed_suite_cache::current(const std::wstring& path)
{
    const file_identity identity = file_identity::of(path);
    if (read_ && path == path_ && identity.known && identity == identity_) return values_;
    read_ = false;
    config::suite suite(path);
    values fresh;
    fresh.version = suite.version();
    fresh.update_paths = suite.update_paths();
    // The identity was taken before the read: a file rewritten meanwhile no longer
    // matches it and is read again at the next call.
    values_ = std::move(fresh);
    path_ = path;
    identity_ = identity;
    read_ = true;
    return values_;
}
