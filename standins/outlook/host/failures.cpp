#include "failures.h"

#include <map>

namespace outlook_host {
namespace {

struct failure {
    HRESULT result;
    int times;
};

// By pattern, in the case the script wrote it (members are found in any case).
std::map<std::wstring, failure>& table()
{
    static std::map<std::wstring, failure> failures;
    return failures;
}

bool same_text(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

} // namespace

void fail_member(const std::wstring& pattern, HRESULT result, int times)
{
    table()[pattern] = {result, times};
}

void clear_failures()
{
    table().clear();
}

std::optional<HRESULT> scripted_result(const std::wstring& kind, const std::wstring& name,
                                       const std::wstring& member)
{
    // The object itself first, so "RDOStore[Broken].Name" wins over "RDOStore.Name".
    for (const std::wstring& pattern : {name + L"." + member, kind + L"." + member, member}) {
        for (auto it = table().begin(); it != table().end(); ++it) {
            if (!same_text(it->first, pattern)) continue;
            const HRESULT result = it->second.result;
            if (it->second.times > 0 && --it->second.times == 0) table().erase(it);
            return result;
        }
    }
    return std::nullopt;
}

} // namespace outlook_host
