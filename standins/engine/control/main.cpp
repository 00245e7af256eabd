// DulmaricControl.exe: drives the stand-in engine host from a shell or a test.
//   DulmaricControl [--pipe NAME] <command words...>     ("help" lists the commands)
// Prints the host's answer; the exit code is the host's result (0 done, 1 not
// understood), 2 when the host cannot be reached.
#include "engine/common/control_client.h"
#include "engine/common/utf8.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void print(const std::wstring& text)
{
    if (text.empty()) return;
    const std::string out = standins::engine::to_utf8(text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (out.back() != '\n') std::fputs("\n", stdout);
}

} // namespace

int main()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> words(argv + 1, argv + argc);
    LocalFree(argv);
    std::wstring pipe;
    if (words.size() >= 2 && words[0] == L"--pipe") {
        pipe = words[1];
        words.erase(words.begin(), words.begin() + 2);
    }
    if (words.empty()) words.push_back(L"help");
    try {
        std::wstring output;
        uint32_t result = standins::engine::control_client(pipe).run(words, &output);
        print(output);
        return static_cast<int>(result);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "DulmaricControl: %s\n", e.what());
        return 2;
    }
}
