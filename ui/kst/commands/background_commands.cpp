/*
 * Carries out the worker's queued jobs away from the window's thread. Some commands only hand the
 * view a message with the values they were built with; others do slow work themselves, such as
 * calling the service or collecting logs. Results reach the view only as messages through its
 * consumer, so no command here touches the page directly.
 */
#include "kst/commands/background_commands.h"

#include <windows.h>

#include <utility>

#include "config/folders.h"
#include "config/suite.h"
#include "kst/exception_reporter.h"
#include "kst/messages/bw_messages.h"
#include "kst/support_log_collection.h"
#include "log_files/log_files_collector.h"
#include "kst/tray_launcher.h"
#include "replay/log.h"
#include "service/config.h"
#include "service/update.h"

namespace kst {
namespace commands {
namespace {

constexpr DWORD after_update_request_ms = 2000;

} // namespace

start_scan::start_scan(bw_message_consumer& view, int scan_kind, bool show_scan_page, bool spare_flag)
    : view_(view), scan_kind_(scan_kind), show_scan_page_(show_scan_page), spare_flag_(spare_flag)
{}

void start_scan::run()
{
    view_.take(bw_message_ptr(new messages::start_scan(scan_kind_, show_scan_page_, spare_flag_)));
}

update_definitions::update_definitions(bw_message_consumer& view, bool spare_flag, int delay, bool show_form,
                                       bool scan_after)
    : view_(view), spare_flag_(spare_flag), delay_(delay), show_form_(show_form), scan_after_(scan_after)
{}

void update_definitions::run()
{
    view_.take(
        bw_message_ptr(new messages::start_update_definitions(spare_flag_, delay_, show_form_, scan_after_)));
}

void load_tip_command::run()
{
    // The product id is read from the suite configuration when the command runs, not when it is
    // created. If this line throws, the exception leaves run() and the pause is skipped.
    service::update(config::suite(config::suite_cfg_path()).product_id()).start();
    Sleep(after_update_request_ms);
}

collect_logs::collect_logs(bw_message_consumer& view, std::wstring brand)
    : view_(view), brand_(std::move(brand))
{}

void collect_logs::run()
{
    // Declared outside the try block so that the message below can be built on either path. If the
    // collection throws, nothing has been assigned to it, and only the failure text is filled in.
    log_collection_outcome outcome;
    try {
        log_files::log_files_collector collector;
        collector.set_brand(brand_);
        outcome = collect_support_logs(collector);
    } catch (...) {
        // The page waits for the answer: it always comes.
        report_exception("collect_logs::run");
        outcome.failure = L"Unexpected exception.";
    }
    view_.take(bw_message_ptr(new messages::logs_collected(outcome.failure, outcome.warnings)));
}

announce_language::announce_language(std::wstring language) : language_(std::move(language)) {}

void announce_language::run()
{
    // A service that cannot be reached is logged and goes no further, so the tray is still told to
    // translate itself.
    try {
        service::config service(config::suite(config::suite_cfg_path()).product_id());
        service.setLanguageImpl(language_);
    } catch (...) {
        replay::log_error_w(L"service: %s", exception_text().c_str());
    }
    launch_tray_command(L"/translate");
}

} // namespace commands
} // namespace kst
