#pragma once
// Scripted failures: a member ("Kind.Member" or any object's "Member") answers with a
// given result instead of doing its work, for a number of calls or for good. The host's
// thread only.
#include <windows.h>

#include <string>

namespace outlook_host {

// `times` < 0: until cleared.
void fail_member(const std::wstring& pattern, HRESULT result, int times);
void clear_failures();
// The result scripted for this call (one use is counted), or S_OK.
HRESULT scripted_failure(const std::wstring& kind, const std::wstring& member);

} // namespace outlook_host
