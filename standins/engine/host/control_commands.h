#pragma once
// The control program's commands, run by the host. Each is a list of words; the answer
// is a result code (0 done, 1 not understood) and a text. "help" lists them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standins::engine::host {

class engine_core;
class client_session;

class control_commands {
public:
    control_commands(engine_core& core, std::shared_ptr<client_session> session);
    uint32_t run(const std::vector<std::wstring>& words, std::wstring& output);

private:
    uint32_t fire(const std::vector<std::wstring>& words, std::wstring& output);

    engine_core& core_;
    std::shared_ptr<client_session> session_;
};

} // namespace standins::engine::host
