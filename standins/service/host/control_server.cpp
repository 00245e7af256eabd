/*
 * Serves the control pipe one connection at a time: run accepts a client, reads one command, lets
 * execute carry it out and sends back the code and text. Everything happens on the thread that
 * calls run, so commands never overlap and stopping_ needs no lock. The caller is expected to call
 * listen first, which claims the pipe name; run then keeps a further instance ready while it
 * handles the current client.
 */
#include "control_server.h"

#include <cwchar>

#include "service/common/control_client.h"
#include "engine/common/utf8.h"

namespace standins::service::host {

using engine::to_utf8;
namespace {

// The control program returns these as its exit code and uses 3 itself for an unreachable service,
// so a new code should not be 3.
constexpr uint32_t done = 0;
constexpr uint32_t refused = 1;
constexpr uint32_t not_understood = 2;

const wchar_t* const usage =
    L"commands: notice <product|*> <text> | raw <product|*> <bytes> | clients [product|*] |\n"
    L"          close-notices [milliseconds] | result <procedure> <value> |\n"
    L"          delay <procedure> <milliseconds> | stop";

// Accepts the text only if wcstol consumed all of it: "12" passes, "12x" does not. The empty text
// needs its own check, as end would point at the terminator there too.
bool number(const std::wstring& text, long& value)
{
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    value = std::wcstol(text.c_str(), &end, 10);
    return end && *end == L'\0';
}

} // namespace

control_server::control_server(std::wstring name, notice_server& notices, procedures& calls)
    : name_(std::move(name)), notices_(notices), procedures_(calls)
{}

engine::unique_handle control_server::make_instance(bool first, unsigned long* error) const
{
    // With the first-instance flag, creation fails if the name already has an instance, so a
    // second service on the same name is turned away in listen. Later instances must go without
    // it.
    const DWORD open_mode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    engine::unique_handle pipe(CreateNamedPipeW(name_.c_str(), open_mode,
                                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                                PIPE_UNLIMITED_INSTANCES, 64 * 1024, 64 * 1024, 0, nullptr));
    if (!pipe.valid() && error) *error = GetLastError();
    return pipe;
}

bool control_server::listen(unsigned long* error)
{
    waiting_ = make_instance(true, error);
    return waiting_.valid();
}

void control_server::run(HANDLE parent)
{
    engine::unique_handle connected_event = engine::make_event(true);
    while (!stopping_) {
        // Creating the replacement can fail; it is then retried every 50 ms until it works.
        if (!waiting_.valid()) {
            Sleep(50);
            waiting_ = make_instance(false, nullptr);
            continue;
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = connected_event.get();
        bool connected = ConnectNamedPipe(waiting_.get(), &overlapped) != 0;
        const DWORD error = connected ? 0 : GetLastError();
        if (error == ERROR_IO_PENDING) {
            HANDLE waits[2] = {connected_event.get(), parent};
            DWORD ignored = 0;
            if (WaitForMultipleObjects(parent ? 2 : 1, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // The pending connect still refers to the overlapped structure on this stack
                // frame, so the cancelled operation has to finish before the function returns.
                CancelIoEx(waiting_.get(), &overlapped);
                GetOverlappedResult(waiting_.get(), &overlapped, &ignored, TRUE);
                return;
            }
            connected = GetOverlappedResult(waiting_.get(), &overlapped, &ignored, FALSE) != 0;
        } else if (error == ERROR_PIPE_CONNECTED) {
            connected = true;
        }
        engine::unique_handle taken = std::move(waiting_);
        // The next instance first, so a control program that comes meanwhile waits
        // for its turn instead of finding no pipe.
        waiting_ = make_instance(false, nullptr);
        if (!connected) continue;
        engine::message_pipe exchange(std::move(taken));
        std::vector<uint8_t> request;
        if (exchange.read(request, nullptr, 10000) != engine::message_pipe::status::ok) continue;
        std::wstring answer;
        const uint32_t code = execute(decode_command(request), answer);
        // The flush waits until the client has read the answer; only then does exchange go out of
        // scope. This matters most for "stop", after which the loop ends.
        if (exchange.write(encode_answer(code, answer)) == engine::message_pipe::status::ok)
            FlushFileBuffers(exchange.handle());
    }
}

// A command whose arguments do not fit its branch falls through to the usage text: "raw * -5"
// parses as a number but fails the range check and gives not_understood. An empty request is
// treated as help.
uint32_t control_server::execute(const std::vector<std::wstring>& words, std::wstring& answer)
{
    const std::wstring command = words.empty() ? L"help" : words[0];
    const size_t arguments = words.size() - (words.empty() ? 0 : 1);
    long value = 0;
    if (command == L"notice" && arguments == 2) {
        const std::string text = to_utf8(words[2]);
        const unsigned reached = notices_.send(words[1], std::vector<uint8_t>(text.begin(), text.end()));
        answer = std::to_wstring(reached);
        // Reaching no client is a refusal, with "0" as the answer.
        return reached ? done : refused;
    }
    if (command == L"raw" && arguments == 2 && number(words[2], value) && value >= 0) {
        const unsigned reached =
            notices_.send(words[1], std::vector<uint8_t>(static_cast<size_t>(value), 'x'));
        answer = std::to_wstring(reached);
        return reached ? done : refused;
    }
    if (command == L"clients" && arguments <= 1) {
        answer = std::to_wstring(notices_.count(arguments ? words[1] : L"*"));
        return done;
    }
    if (command == L"close-notices" && arguments <= 1 &&
        (!arguments || (number(words[1], value) && value >= 0))) {
        // Without an argument value is still 0 and the pipe is reopened at once. During the sleep
        // no other command is served, since this is the thread of run.
        notices_.stop();
        if (value > 0) Sleep(static_cast<DWORD>(value));
        unsigned long error = 0;
        if (!notices_.start(&error)) {
            answer = L"cannot listen on the notice pipe again, error " + std::to_wstring(error);
            return refused;
        }
        return done;
    }
    if (command == L"result" && arguments == 2 && number(words[2], value)) {
        if (procedures_.set_result(words[1], value)) return done;
        answer = L"no procedure " + words[1];
        return refused;
    }
    if (command == L"delay" && arguments == 2 && number(words[2], value) && value >= 0) {
        if (procedures_.set_delay(words[1], static_cast<unsigned long>(value))) return done;
        answer = L"no procedure " + words[1];
        return refused;
    }
    if (command == L"stop" && arguments == 0) {
        // Only sets the flag; run still sends this answer before it tests the flag again.
        stopping_ = true;
        return done;
    }
    answer = usage;
    return command == L"help" ? done : not_understood;
}

} // namespace standins::service::host
