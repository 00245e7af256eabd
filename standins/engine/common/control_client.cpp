/*
 * Runs one command on the engine host over a fresh pipe connection: the words go out as a call
 * message, and messages are read until a reply arrives, whose result and text are handed back.
 * wait_for_host takes the same path with "info" and treats an exception as not ready yet.
 */
#include "engine/common/control_client.h"

#include "engine/common/environment.h"
#include "engine/common/message_pipe.h"
#include "engine/common/wire.h"

#include <stdexcept>

namespace standins::engine {

control_client::control_client(std::wstring pipe_name)
    : pipe_name_(pipe_name.empty() ? environment::pipe_name() : environment::full_pipe_name(pipe_name))
{}

uint32_t control_client::run(const std::vector<std::wstring>& words, std::wstring* output) const
{
    DWORD error = 0;
    auto pipe = message_pipe::open(pipe_name_, 10000, &error);
    if (!pipe)
        throw std::runtime_error("the engine host is not running (error " + std::to_string(error) + ")");
    wire::writer args;
    args.texts(words);
    if (pipe->write(wire::call(1, wire::control_command, args.data())) != message_pipe::status::ok)
        throw std::runtime_error("the engine host closed the connection");
    std::vector<uint8_t> message;
    for (;;) {
        if (pipe->read(message) != message_pipe::status::ok)
            throw std::runtime_error("the engine host closed the connection");
        wire::reader r(message);
        if (r.u32() != wire::reply_message) continue;
        r.u32();
        uint32_t result = r.u32();
        std::wstring text = r.text();
        if (output) *output = text;
        return result;
    }
}

bool control_client::wait_for_host(unsigned timeout_ms) const
{
    DWORD start = GetTickCount();
    for (;;) {
        try {
            // An answer counts whatever its result code; only an exception leads to another try.
            run({L"info"});
            return true;
        } catch (const std::exception&) {
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (GetTickCount() - start >= timeout_ms) return false;
        Sleep(50);
    }
}

} // namespace standins::engine
