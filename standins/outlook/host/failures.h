#pragma once
// Scripted results: a member answers with a given result instead of doing its work, for a
// number of calls or for good. A pattern names one object by the name its trace lines
// print ("RDOStore[Broken].Name"), every object of a kind ("RDOStore.Name") or any
// object ("Name"); the most specific pattern that matches is used. The host's thread only.
#include <windows.h>

#include <optional>
#include <string>

namespace outlook_host {

// `times` < 0: until cleared.
void fail_member(const std::wstring& pattern, HRESULT result, int times);
void clear_failures();
// The result scripted for this call of the object (its kind and its name as traced,
// "Kind[label]"), one use counted; none when the member is to do its work. A success
// code is answered as it was given, with no value.
std::optional<HRESULT> scripted_result(const std::wstring& kind, const std::wstring& name,
                                       const std::wstring& member);

} // namespace outlook_host
