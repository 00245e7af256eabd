#include "failures.h"

#include <map>

namespace outlook_host {
namespace {

struct failure {
    HRESULT result;
    int times;
};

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

HRESULT scripted_failure(const std::wstring& kind, const std::wstring& member)
{
    for (auto it = table().begin(); it != table().end(); ++it) {
        if (!same_text(it->first, kind + L"." + member) && !same_text(it->first, member)) continue;
        const HRESULT result = it->second.result;
        if (it->second.times > 0 && --it->second.times == 0) table().erase(it);
        return result;
    }
    return S_OK;
}

} // namespace outlook_host
