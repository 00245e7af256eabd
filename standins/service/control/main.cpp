// NorvikServiceControl.exe: drives the stand-in service from a shell or a test.
//   NorvikServiceControl [--pipe NAME] <command words...>     ("help" lists the commands)
// Prints the service's answer; the exit code is the service's result (0 done, 1 refused,
// 2 not understood), 3 when the service cannot be reached.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/common/control_client.h"
#include "engine/common/utf8.h"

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
        std::wstring answer;
        const uint32_t result = standins::service::control_client(pipe).run(words, &answer);
        if (!answer.empty()) std::printf("%s\n", standins::engine::to_utf8(answer).c_str());
        return static_cast<int>(result);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "NorvikServiceControl: %s\n", e.what());
        return 3;
    }
}
