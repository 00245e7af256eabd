#pragma once
// The control side of the stand-in service: one command (its words, as on the control
// program's command line) per connection to the control pipe, answered with a result
// code and a text. On the pipe a command is its words in UTF-8, each ended by a zero
// byte; the answer is the code (32 bits, little-endian) and the text in UTF-8.
#include <cstdint>
#include <string>
#include <vector>

namespace standins::service {

std::vector<uint8_t> encode_command(const std::vector<std::wstring>& words);
std::vector<std::wstring> decode_command(const std::vector<uint8_t>& message);
std::vector<uint8_t> encode_answer(uint32_t code, const std::wstring& text);

class control_client {
public:
    // The pipe of names::control_pipe() unless one is given.
    explicit control_client(std::wstring pipe_name = {});

    // Throws std::runtime_error when the service cannot be reached or breaks the connection.
    uint32_t run(const std::vector<std::wstring>& words, std::wstring* output = nullptr) const;
    // true once the service answers; polls until the time is up.
    bool wait_for_service(unsigned timeout_ms) const;

private:
    std::wstring pipe_name_;
};

} // namespace standins::service
