#pragma once
#include <string>
#include <vector>

namespace av {

struct infection {
    std::wstring object; // the infected object
    std::wstring name;   // the infection's name
    std::vector<std::wstring> details;
    int action = 0; // 0 quarantined, 1 deleted, 2 disinfected, others as the engine gives them
    int status = 1; // 1 or 2
    int kind = 1;   // 1 virus, 2 spyware, 3 complex
};

} // namespace av
