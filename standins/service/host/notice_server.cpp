/*
 * Serves the notice pipe with one acceptor thread and one reader thread per client. The acceptor
 * keeps several pipe instances listening and turns each one that connects into a notice_client,
 * whose reader takes the first message as the product id and traces what follows. send and count
 * walk the client list under the server's lock_, while each client guards its own id with a lock
 * of its own. stop ends the acceptor before it drops the clients, and start may be called again
 * afterwards.
 */
#include "notice_server.h"

#include "engine/common/utf8.h"

namespace standins::service::host {

using engine::from_utf8;
namespace {

constexpr DWORD buffer_size = 64 * 1024;

std::wstring shown(const std::vector<uint8_t>& message)
{
    return L"(" + std::to_wstring(message.size()) + L" bytes): " +
           from_utf8(std::string(message.begin(), message.end()));
}

} // namespace

notice_client::notice_client(std::unique_ptr<engine::message_pipe> pipe, unsigned id, trace& log)
    : pipe_(std::move(pipe)), id_(id), trace_(log), cancel_(engine::make_event(true))
{
    reader_ = std::thread([this] { read_messages(); });
}

// The reader uses the pipe and the other members, so it is cancelled and joined before any of them
// is destroyed.
notice_client::~notice_client()
{
    SetEvent(cancel_.get());
    reader_.join();
}

void notice_client::read_messages()
{
    const std::wstring name = L"notice client " + std::to_wstring(id_);
    std::vector<uint8_t> message;
    while (pipe_->read(message, cancel_.get()) == engine::message_pipe::status::ok) {
        // Taken only after the read has returned, so is_of never has to wait for a silent client.
        std::lock_guard<std::mutex> guard(lock_);
        if (!identified_) {
            identified_ = true;
            product_ = from_utf8(std::string(message.begin(), message.end()));
            trace_.write(name + L" first message " + shown(message));
        } else {
            trace_.write(name + L" message " + shown(message));
        }
    }
    // Traces only a client that went by itself, not one whose destructor set cancel_.
    if (WaitForSingleObject(cancel_.get(), 0) != WAIT_OBJECT_0) trace_.write(name + L" closed");
    closed_ = true;
}

// A client that has not yet sent its first message matches nothing, not even "*".
bool notice_client::is_of(const std::wstring& product) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return identified_ && !closed_ && (product == L"*" || product == product_);
}

bool notice_client::send(const std::vector<uint8_t>& message)
{
    const bool sent = pipe_->write(message, cancel_.get()) == engine::message_pipe::status::ok;
    trace_.write(L"notice to client " + std::to_wstring(id_) + L" " + std::to_wstring(message.size()) +
                 L" bytes" + (sent ? L"" : L" failed"));
    return sent;
}

notice_server::notice_server(std::wstring name, trace& log)
    : name_(std::move(name)), trace_(log), stop_(engine::make_event(true))
{}

notice_server::~notice_server()
{
    stop();
}

engine::unique_handle notice_server::make_instance(unsigned long* error) const
{
    engine::unique_handle pipe(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                                PIPE_UNLIMITED_INSTANCES, buffer_size, buffer_size, 0,
                                                nullptr));
    if (!pipe.valid() && error) *error = GetLastError();
    return pipe;
}

bool notice_server::start(unsigned long* error)
{
    // Makes a repeated start a restart: the old acceptor and its clients are gone before the new
    // first instance is made.
    stop();
    // The first instance proves the name is free; the accept loop adds the others.
    engine::unique_handle first = make_instance(error);
    if (!first.valid()) return false;
    // stop leaves the event set; without the reset a new acceptor would leave its loop at once.
    ResetEvent(stop_.get());
    // The handle travels as a raw value; the new thread takes ownership again as it enters accept.
    acceptor_ = std::thread([this, pipe = first.release()] { accept(engine::unique_handle(pipe)); });
    trace_.write(L"notice pipe listening");
    return true;
}

void notice_server::stop()
{
    // The join comes before the lock because accept takes lock_ itself, and holding it here could
    // deadlock. A second call finds no thread and only clears the list.
    if (acceptor_.joinable()) {
        SetEvent(stop_.get());
        acceptor_.join();
        trace_.write(L"notice pipe closed");
    }
    std::lock_guard<std::mutex> guard(lock_);
    clients_.clear();
}

namespace {

// One instance waiting for a client.
struct listening_instance {
    engine::unique_handle pipe;
    engine::unique_handle event = engine::make_event(true);
    OVERLAPPED overlapped{};
};

} // namespace

void notice_server::accept(engine::unique_handle first)
{
    // Several instances wait at once: while one that a client took is being replaced,
    // the next client still finds a free one instead of a busy pipe.
    constexpr size_t listening_count = 3;
    std::vector<listening_instance> instances(listening_count);
    instances[0].pipe = std::move(first);
    // Leaves an instance in one of three states: connected with its event set, waiting for a
    // client, or without a pipe.
    auto arm = [this](listening_instance& instance) {
        if (!instance.pipe.valid()) instance.pipe = make_instance(nullptr);
        if (!instance.pipe.valid()) return;
        ResetEvent(instance.event.get());
        instance.overlapped = OVERLAPPED{};
        instance.overlapped.hEvent = instance.event.get();
        if (ConnectNamedPipe(instance.pipe.get(), &instance.overlapped)) {
            SetEvent(instance.event.get());
            return;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            // No operation is pending here, so the status is set to 0, which the loop below takes
            // as connected without asking for a result.
            instance.overlapped.Internal = 0;
            SetEvent(instance.event.get());
        } else if (error != ERROR_IO_PENDING) {
            instance.pipe.reset(); // made again on the next round
        }
    };
    for (auto& instance : instances) arm(instance);

    for (;;) {
        // The stop event has index 0, so instance i sits at i + 1 and is found again with woken -
        // 1. If several are signaled, the lowest index wins, so stopping comes first.
        std::vector<HANDLE> waits{stop_.get()};
        for (auto& instance : instances) waits.push_back(instance.event.get());
        // An instance that could not be made is tried again within a short while.
        const DWORD woken =
            WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, 200) -
            WAIT_OBJECT_0;
        if (woken == 0) break;
        // A timeout gives 258, far above the four handles, and goes straight to the retry below.
        if (woken < waits.size()) {
            listening_instance& instance = instances[woken - 1];
            DWORD ignored = 0;
            const bool connected =
                instance.overlapped.Internal == 0 ||
                GetOverlappedResult(instance.pipe.get(), &instance.overlapped, &ignored, FALSE) != 0;
            std::lock_guard<std::mutex> guard(lock_);
            // Closed clients are removed only when a connection comes in; until then is_of leaves
            // them out of sends and counts.
            reap();
            if (connected) {
                const unsigned id = next_id_++;
                clients_.push_back(std::make_unique<notice_client>(
                    std::make_unique<engine::message_pipe>(std::move(instance.pipe)), id, trace_));
            }
            // Drops the instance after a failed connect as well, so that arm makes a new one.
            instance.pipe.reset();
            arm(instance);
        }
        for (auto& instance : instances) {
            if (!instance.pipe.valid()) arm(instance);
        }
    }
    for (auto& instance : instances) {
        if (!instance.pipe.valid()) continue;
        // The system may write to the overlapped structures until each connect has ended, so every
        // one is cancelled and waited for before instances is destroyed.
        CancelIoEx(instance.pipe.get(), &instance.overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(instance.pipe.get(), &instance.overlapped, &ignored, TRUE);
    }
}

// The caller must hold lock_. Erasing a client joins its reader, which does not take the server's
// lock and has already left its read loop.
void notice_server::reap()
{
    for (auto it = clients_.begin(); it != clients_.end();) {
        if ((*it)->closed())
            it = clients_.erase(it);
        else
            ++it;
    }
}

unsigned notice_server::send(const std::wstring& product, const std::vector<uint8_t>& message)
{
    std::lock_guard<std::mutex> guard(lock_);
    unsigned reached = 0;
    for (auto& client : clients_) {
        // Only clients of the product are written to, and a failed write is not counted: two
        // matching clients with one failure give 1.
        if (client->is_of(product) && client->send(message)) ++reached;
    }
    return reached;
}

unsigned notice_server::count(const std::wstring& product)
{
    std::lock_guard<std::mutex> guard(lock_);
    unsigned n = 0;
    for (auto& client : clients_) {
        if (client->is_of(product)) ++n;
    }
    return n;
}

} // namespace standins::service::host
