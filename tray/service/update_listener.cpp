/*
 * Runs a worker thread that turns pipe messages into consumer calls. run() repeats two steps:
 * reopen the pipe if it is closed, then read one notice and hand it over. The reader closes its
 * pipe when an operation on it fails, so reader_.connected() is what links the steps. Only an
 * exception leaves the loop, and stop() causes one by setting the reader's cancel event.
 */
#include "service/update_listener.h"

#include <objbase.h>

#include <comdef.h>

#include "config/folders.h"
#include "config/suite.h"
#include "replay/log.h"

namespace service {
namespace {

constexpr unsigned thread_stack_size = 204800;
constexpr DWORD reconnect_interval_ms = 5000;

std::wstring notice_pipe_name()
{
    return ::config::suite(::config::suite_cfg_path()).update_end_point();
}

} // namespace

update_listener::update_listener(const std::wstring& first_message, consumer* notice_consumer)
    : consumer_(notice_consumer), reader_(notice_pipe_name(), first_message)
{
    try {
        reader_.connect();
    } catch (const update_pipe_reader::pipe_error&) {
        // Usual at log-on, when the tray starts before the service: the thread keeps looking.
        replay::log_exception("update listener");
    }
    thread_ = std::make_unique<Toolkit::Thread>(*this, thread_stack_size);
}

update_listener::~update_listener()
{
    thread_.reset();
}

void update_listener::stop()
{
    reader_.cancel();
}

unsigned update_listener::run()
{
    CoInitialize(nullptr);
    unsigned result = 1;
    try {
        for (;;) {
            if (!reader_.connected()) reconnect();
            read_and_deliver();
        }
    } catch (const update_pipe_reader::canceled&) {
        // canceled derives from exception_w, so its handler has to stand first for a requested
        // stop to give 0 and no error line.
        result = 0;
    } catch (const replay::exception_w& e) {
        replay::log_error_w(L"thread error: %s", e.what_w());
    } catch (const std::exception&) {
        replay::log_error("thread error: std");
    } catch (const _com_error& e) {
        replay::log_error_w(L"thread com error: %s", e.ErrorMessage());
    } catch (...) {
        replay::log_error("unhandled thread error");
    }
    CoUninitialize();
    return result;
}

void update_listener::reconnect()
{
    // The outage was logged when it began; failed attempts are not.
    for (;;) {
        // Pausing before the attempt also spaces out retries on a pipe that opens and breaks at
        // once, and lets stop() end the outage.
        reader_.pause(reconnect_interval_ms);
        try {
            reader_.connect();
            break;
        } catch (const update_pipe_reader::pipe_error&) {
        }
    }
    replay::log_info("connected to update notification service");
}

void update_listener::read_and_deliver()
{
    CommonUpdate::notice_ptr notice;
    try {
        notice = reader_.read_update_notice();
    } catch (const update_pipe_reader::canceled&) {
        // Passed on to run(); caught below as an exception_w, a stop would be logged as a bad
        // notice and the loop would go on.
        throw;
    } catch (const update_pipe_reader::pipe_error& e) {
        replay::log_error_w(L"update notification service lost: %s", e.what_w());
        return;
    } catch (const replay::exception_w& e) {
        replay::log_error_w(L"bad notice: %s", e.what_w());
        return;
    }
    try {
        // What the consumer throws ends here, so one failed notice does not end the thread.
        consumer_->take(notice);
    } catch (const replay::exception_w& e) {
        replay::log_error_w(L"consumer error: %s", e.what_w());
    } catch (...) {
        replay::log_error("unhandled consumer error");
    }
}

} // namespace service
