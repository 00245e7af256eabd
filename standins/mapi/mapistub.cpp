// Stand-in for the system's MAPI stub library: FGetComponentPath answers the path scripted
// for a component and qualifier in the file named by MAPISTUB_COMPONENT_PATHS, one
// "COMPONENT|QUALIFIER|PATH" a line (an empty qualifier stands for none; a multi-string
// qualifier is matched by its first string). Every call is traced. Tests copy it into the
// system folder as mapistub.dll.
#include <windows.h>

#include <fstream>
#include <string>

#include "mapi_api.h"
#include "trace.h"

namespace {

HMODULE self = nullptr;

std::wstring widen(const char* text)
{
    std::wstring wide;
    for (; text && *text; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

std::string script_path()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("MAPISTUB_COMPONENT_PATHS", path, MAX_PATH);
    return length && length < MAX_PATH ? std::string(path, length) : std::string();
}

// The scripted path; false when none is.
bool scripted(const std::string& component, const char* qualifier, std::string& path)
{
    const std::string file = script_path();
    if (file.empty()) return false;
    std::ifstream in(file.c_str());
    const std::string wanted = qualifier ? qualifier : "";
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find('|');
        const size_t second = first == std::string::npos ? first : line.find('|', first + 1);
        if (second == std::string::npos) continue;
        if (line.compare(0, first, component) == 0 && first == component.size() &&
            line.compare(first + 1, second - first - 1, wanted) == 0 && second - first - 1 == wanted.size()) {
            path = line.substr(second + 1);
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

BOOL WINAPI FGetComponentPath(LPCSTR component, LPCSTR qualifier, LPSTR path, DWORD path_size, BOOL install)
{
    const std::string name = component ? component : "";
    std::wstring line = L"FGetComponentPath(\"" + widen(component) + L"\", " +
                        (qualifier ? L"\"" + widen(qualifier) + L"\"" : std::wstring(L"none")) + L", " +
                        std::to_wstring(path_size) + L", install " + std::to_wstring(install) + L") -> ";
    std::string found;
    BOOL result = scripted(name, qualifier, found) && found.size() < path_size && path;
    if (path && path_size) {
        if (result)
            lstrcpynA(path, found.c_str(), static_cast<int>(path_size));
        else
            path[0] = '\0';
    }
    mapi_standin::trace(self,
                        line + (result ? L"\"" + widen(found.c_str()) + L"\"" : std::wstring(L"FALSE")));
    return result;
}

} // extern "C"
