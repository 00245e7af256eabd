#pragma once
// The control side of the engine host: one command (its words, as on the control
// program's command line) per pipe connection, answered with a result code and a text.
#include <cstdint>
#include <string>
#include <vector>

namespace standins::engine {

class control_client {
public:
    // The pipe of environment::pipe_name() unless one is given.
    explicit control_client(std::wstring pipe_name = {});

    // Throws std::runtime_error when the host cannot be reached or breaks the connection.
    uint32_t run(const std::vector<std::wstring>& words, std::wstring* output = nullptr) const;

    // true once the host answers; polls until the time is up.
    bool wait_for_host(unsigned timeout_ms) const;

private:
    std::wstring pipe_name_;
};

} // namespace standins::engine
