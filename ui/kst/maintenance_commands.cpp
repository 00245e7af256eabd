/*
 * Changes engine and product settings from the command line and makes sure the engine has taken
 * them. The two settings commands open their own engine connection, wait for its first data,
 * cancel a running update, then send values and read them back until they match or the retries run
 * out. A definitions update is started last, so a command that gave up has not started one. Values
 * kept in the product's configuration are written through an update_scope instead, with no echo to
 * wait for. Stopping the watch service and collecting logs need no connection here.
 */
#include "kst/maintenance_commands.h"

#include <windows.h>

#include "Dulmaric/entry_points.h"
#include "av/AvWatchServiceStopper.h"
#include "config/folders.h"
#include "config/opposite.h"
#include "config/product.h"
#include "config/update_scope.h"
#include "kst/application.h"
#include "kst/command_message_consumer.h"
#include "kst/detail_log.h"
#include "log_files/collect_log_files.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "util/string_format.h"

namespace kst {
namespace {

// An engine that has not taken the values after this many tries keeps a limit of its
// own; waiting longer would not change that.
constexpr int max_retries = 5;
// A command that gives up has paused five times in one loop, 5 * 2000 ms = 10 seconds, on top of
// its waits for the engine.
constexpr DWORD retry_pause_ms = 2000;
constexpr DWORD update_wait_ms = 3000;
constexpr int watch_service_timeout_seconds = 3;

// The parts of a schedule the engine is asked to take; its scan options and last scan
// time are the engine's to fill in.
bool same_schedule(const av::schedule_settings& a, const av::schedule_settings& b)
{
    return a.mode == b.mode && a.time == b.time && a.weekdays == b.weekdays &&
           a.day_of_month == b.day_of_month && a.enabled == b.enabled;
}

// After a try the engine did not confirm: the pause before the next one, or, once the
// retries are used up, the end of the command.
void retry_or_give_up(int& retries, const wchar_t* retrying, const wchar_t* what)
{
    // The counter belongs to the caller's loop and goes from 0 to 5, one step for each unconfirmed
    // try. The sixth unconfirmed try finds it at 5 and throws, so the values are sent six times at
    // most: once and then five retries.
    if (retries == max_retries) {
        const std::wstring text =
            util::wstring_printf(L"the engine did not confirm the %s after %d retries", what, max_retries);
        replay::log_error_w(L"%s", text.c_str());
        throw replay::exception_w(text);
    }
    ++retries;
    replay::log_error_w(L"%s", retrying);
    Sleep(retry_pause_ms);
}

// Step 1 of every engine-synchronised command: the connection and the engine's first data.
void wait_for_first_data(command_engine_connection& connection)
{
    log_detail(L"engine created, waiting for the engine settings");
    // Must come before the settings are read from the engine: the check command builds its new
    // values on what get_engine_settings returns.
    connection.consumer().wait_for_engine_data();
    log_detail(L"got engine settings");
}

void cancel_updating(av::engine& engine)
{
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_cancel_updating, "DULM_cancel_updating", engine.handle());
}

// A definitions update after the change; its first report is waited for a moment only.
void start_updating(command_engine_connection& connection)
{
    // Reset before the start, not after it: a signal left from earlier would end the wait at once,
    // and a later reset could wipe out the first report of this update.
    replay::reset_event_checked(connection.consumer().update_event());
    connection.engine().start_updating();
    log_detail(L"wait for updating");
    const DWORD result = WaitForSingleObject(connection.consumer().update_event(), update_wait_ms);
    // A timeout (WAIT_TIMEOUT, 258) is logged too, but nothing is thrown: the settings are already
    // confirmed, and the command ends normally whether or not the update has reported.
    if (result != WAIT_OBJECT_0) replay::log_error("WaitForSingleObject error %d", static_cast<int>(result));
}

} // namespace

// Sends a complete set of defaults, so nothing the engine held before is merged in. Settings and
// schedule go out together and must both match in the same try; if one differs, both are sent
// again.
void perform_default_command()
{
    log_detail(L"performing default settings command");
    command_engine_connection connection;
    av::engine& engine = connection.engine();
    command_message_consumer& consumer = connection.consumer();
    wait_for_first_data(connection);
    // Cancelled before the first send; start_updating at the end begins a new update after the
    // settings are confirmed.
    cancel_updating(engine);

    // Built once: the engine's echo is compared with what was sent, even when the date
    // changes between two tries.
    const av::engine_settings settings = application::default_engine_settings();
    const av::schedule_settings schedule = application::default_schedule_settings();
    for (int retries = 0;;) {
        // Both events are cleared before the send in each try, so a signal from the first data or
        // an earlier try cannot pass for the answer to this one.
        replay::reset_event_checked(consumer.settings_event());
        replay::reset_event_checked(consumer.schedule_event());
        application::set_default_engine_settings(engine, settings, schedule);
        log_detail(L"waiting for the engine confirmation");
        consumer.wait_for_engine_data();
        // The wait only tells that data arrived. What counts is what the engine now holds, so its
        // values are read back and compared.
        if (av::engine_settings_equal(engine.get_engine_settings(), settings) &&
            same_schedule(engine.get_schedule_settings(), schedule))
            break;
        retry_or_give_up(retries, L"failed to set default settings, retrying...", L"default settings");
    }
    log_detail(L"the engine confirmed the new settings");
    start_updating(connection);
}

// Switches detection and automatic updates on while keeping the engine's other settings. The order
// is the real-time flag in the configuration, the engine settings, the schedule, game mode, then
// an update. Giving up in one of the loops skips the later steps, but what was committed before it
// stays.
void perform_check_command()
{
    log_detail(L"performing check settings command");
    command_engine_connection connection;
    av::engine& engine = connection.engine();
    command_message_consumer& consumer = connection.consumer();
    wait_for_first_data(connection);
    log_detail(L"stopping update");
    cancel_updating(engine);

    {
        // The braces end the scope and the product object before the engine loops begin, so
        // neither is held open during their waits and pauses.
        config::product product(config::product_cfg_path());
        config::update_scope<config::spyware_impl> scope(product);
        scope.data().m_active_real_time_scanner_enabled = 1;
        log_detail(L"saving ap=1");
        scope.commit();
    }

    const std::wstring update_address = application::default_update_address();
    for (int retries = 0;;) {
        // Read again in each try, unlike the default command's fixed values: only the fields set
        // below are changed, and a value the engine has adjusted meanwhile is sent back as it now
        // stands.
        av::engine_settings settings = engine.get_engine_settings();
        settings.detect_viruses = true;
        settings.detect_spyware = true;
        replay::log_info("Check command: v=%d s=%d", settings.detect_viruses ? 1 : 0,
                         settings.detect_spyware ? 1 : 0);
        settings.upd_s.is_automatic = true;
        settings.upd_s.update_url = update_address;
        // Only the settings event is reset, since this loop sends no schedule; the next loop does
        // the same with the schedule event.
        replay::reset_event_checked(consumer.settings_event());
        log_detail(L"waiting for the engine confirmation");
        engine.set_engine_settings(settings, true);
        consumer.wait_for_engine_data();
        // The comparison is of the settings as a whole, so a difference in a field this command
        // did not touch also leads to a retry.
        if (av::engine_settings_equal(engine.get_engine_settings(), settings)) break;
        retry_or_give_up(retries, L"failed to set engine settings, retrying...", L"engine settings");
    }
    log_detail(L"the engine confirmed the new settings");

    for (int retries = 0;;) {
        // Starts from the engine's current schedule, so the mode, time and days the user chose go
        // back unchanged.
        av::schedule_settings schedule = engine.get_schedule_settings();
        schedule.scan_settings.detect_viruses = true;
        schedule.scan_settings.detect_spyware = true;
        replay::log_info("Check command ssheduled settings: v=%d s=%d",
                         schedule.scan_settings.detect_viruses ? 1 : 0,
                         schedule.scan_settings.detect_spyware ? 1 : 0);
        replay::reset_event_checked(consumer.schedule_event());
        engine.set_schedule_settings(schedule, true);
        log_detail(L"waiting for the engine confirmation");
        consumer.wait_for_engine_data();
        if (same_schedule(engine.get_schedule_settings(), schedule)) break;
        retry_or_give_up(retries, L"failed to set schedule settings, retrying...", L"schedule settings");
    }
    log_detail(L"engine confirmed the new schedule settings");

    // Game mode follows the other edition's (off when it has no readable settings).
    int opposite_game_mode;
    {
        config::product opposite = config::open_opposite_product();
        config::update_scope<config::spyware_impl> scope(opposite);
        // This scope is only read and has no commit. The value is brought to 0 or 1, so a stored 2
        // is passed on as 1.
        opposite_game_mode = scope.data().m_game_mode != 0 ? 1 : 0;
    }
    log_detail(util::wstring_printf(L"reviewing game mode. opposite game mode is %d", opposite_game_mode));
    {
        config::product product(config::product_cfg_path());
        config::update_scope<config::spyware_impl> scope(product);
        // Written only after the other edition's scope has closed, so the two configurations are
        // not open at the same time.
        scope.data().m_game_mode = opposite_game_mode;
        scope.commit();
    }

    start_updating(connection);
}

// Failures end here in the log, unlike those of the settings commands: the command line goes on
// even when the service could not be stopped within the timeout. The second handler takes whatever
// is not a replay::exception_w.
void stop_watch_service()
{
    replay::log_info("stop_watch_service: invoking av::stop_av_watch_service()");
    try {
        av::stop_av_watch_service(watch_service_timeout_seconds);
        replay::log_info("stop_watch_service: AV Engine Watch Service stopped successfull");
    } catch (const replay::exception_w& e) {
        replay::log_error_w(L"stop_watch_service: Failed to stop AV Engine Watch Service. %s",
                            e.message_w().c_str());
    } catch (...) {
        replay::log_error("Failed to stop AV Engine Watch Service. Unexpected exception.");
    }
}

void collect_support_logs()
{
    // Nothing is caught here, so a failed collection reaches the caller as an exception.
    log_files::collect_log_files();
}

} // namespace kst
