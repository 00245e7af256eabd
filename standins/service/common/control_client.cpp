/*
 * Translates commands and answers to and from their bytes on the control pipe, and carries out one
 * exchange per call of run: open, write the command, read the answer. The service side uses
 * decode_command and encode_answer, so both ends of the format are kept here and must change
 * together.
 */
#include "service/common/control_client.h"

#include <windows.h>

#include <stdexcept>

#include "engine/common/message_pipe.h"
#include "service/common/names.h"
#include "engine/common/utf8.h"

namespace standins::service {

using engine::from_utf8;
using engine::to_utf8;

// The words raw, * and 5 become "raw", 0, "*", 0, "5", 0. An empty word is a lone zero byte and
// survives the round trip.
std::vector<uint8_t> encode_command(const std::vector<std::wstring>& words)
{
    std::vector<uint8_t> message;
    for (const auto& word : words) {
        const std::string bytes = to_utf8(word);
        message.insert(message.end(), bytes.begin(), bytes.end());
        message.push_back(0);
    }
    return message;
}

// A word counts only once its zero byte arrives; bytes after the last zero are dropped.
std::vector<std::wstring> decode_command(const std::vector<uint8_t>& message)
{
    std::vector<std::wstring> words;
    std::string word;
    for (uint8_t byte : message) {
        if (byte) {
            word.push_back(static_cast<char>(byte));
        } else {
            words.push_back(from_utf8(word));
            word.clear();
        }
    }
    return words;
}

std::vector<uint8_t> encode_answer(uint32_t code, const std::wstring& text)
{
    std::vector<uint8_t> message;
    // Lowest byte first: code 1 is sent as 1, 0, 0, 0. The text needs no terminator because the
    // pipe message ends it.
    for (int shift = 0; shift < 32; shift += 8) message.push_back(static_cast<uint8_t>(code >> shift));
    const std::string bytes = to_utf8(text);
    message.insert(message.end(), bytes.begin(), bytes.end());
    return message;
}

control_client::control_client(std::wstring pipe_name)
    : pipe_name_(pipe_name.empty() ? names::control_pipe() : std::move(pipe_name))
{}

uint32_t control_client::run(const std::vector<std::wstring>& words, std::wstring* output) const
{
    DWORD error = 0;
    auto pipe = engine::message_pipe::open(pipe_name_, 10000, &error);
    if (!pipe)
        throw std::runtime_error("the stand-in service is not running (error " + std::to_string(error) + ")");
    std::vector<uint8_t> answer;
    if (pipe->write(encode_command(words)) != engine::message_pipe::status::ok ||
        pipe->read(answer) != engine::message_pipe::status::ok || answer.size() < 4)
        throw std::runtime_error("the stand-in service closed the connection");
    uint32_t code = 0;
    // Goes from the highest byte down, so 2, 1, 0, 0 gives 258. The size check above guarantees
    // the four bytes.
    for (int i = 3; i >= 0; --i) code = (code << 8) | answer[i];
    if (output) *output = from_utf8(std::string(answer.begin() + 4, answer.end()));
    return code;
}

bool control_client::wait_for_service(unsigned timeout_ms) const
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        try {
            // This command only counts clients and changes nothing in the service. Any answer will
            // do; its code is ignored.
            run({L"clients"});
            return true;
        } catch (const std::exception&) {
        }
        // Checked after an attempt, so even a timeout of 0 tries once.
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(50);
    }
}

} // namespace standins::service
