#include "main_controller.h"

#include <dbt.h>

#include <cstddef>
#include <utility>

#include "config/folders.h"
#include "config/product.h"
#include "config/suite.h"
#include "Tarnwick/tarnwick_tray_menu.h"
#include "edition/current.h"
#include "protection_popup.h"
#include "replay/gui/message_pump.h"
#include "replay/gui/window_class.h"
#include "replay/log.h"
#include "replay/scope.h"
#include "service/update_listener.h"
#include "tarnwick_tray_icon.h"
#include "tray_log.h"
#include "tray_startup.h"
#include "update_popup.h"
#include "util/FileVersionInfo.h"

namespace {

// Registered once per process; 0 until then, so they never match a real message.
UINT tray_action_message = 0;
UINT taskbar_created_message = 0;

constexpr int icon_normal_id = 107;
constexpr int icon_not_connected_id = 130;
constexpr int icon_scanning_id = 129;
constexpr DWORD message_filter_add = 1; // MSGFLT_ADD

// Registered on first use, unregistered when the process ends.
const replay::gui::window_class& tray_window_class()
{
    static const replay::gui::window_class registered =
        replay::gui::register_window_class(tray_window_class_name());
    return registered;
}

class av_engine_notification : public main_controller::Action {
public:
    explicit av_engine_notification(av::message_ptr message) : message_(std::move(message)) {}
    void execute(main_controller& controller) override
    {
        message_->dispatch(static_cast<av::message_handler&>(controller));
    }

private:
    av::message_ptr message_;
};

class update_notification : public main_controller::Action {
public:
    explicit update_notification(CommonUpdate::notice_ptr notice) : notice_(std::move(notice)) {}
    void execute(main_controller& controller) override
    {
        notice_->dispatch(static_cast<CommonUpdate::Observer&>(controller));
    }

private:
    CommonUpdate::notice_ptr notice_;
};

bool toolkit_messaging_enabled()
{
    return config::product(config::product_cfg_path()).toolkit_messaging_enabled();
}

void allow_copy_data_through_uipi()
{
    using filter_function = BOOL(WINAPI*)(UINT, DWORD);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return;
    auto filter = reinterpret_cast<filter_function>(
        reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilter")));
    if (filter && !filter(WM_COPYDATA, message_filter_add))
        replay::log_info("failed to configure UIPI filter, error #%d", static_cast<int>(GetLastError()));
}

int edition_flag(const wchar_t* short_form)
{
    return std::wstring(edition::current.short_form) == short_form ? 1 : 0;
}

} // namespace

main_controller::main_controller(HINSTANCE instance, const std::wstring& command_line)
    : inserted_devices_mutex_("cn_kst_inserted_devices_popup_mutex")
{
    icon_normal_ = LoadIconW(instance, MAKEINTRESOURCEW(icon_normal_id));
    icon_not_connected_ = LoadIconW(instance, MAKEINTRESOURCEW(icon_not_connected_id));
    icon_scanning_ = LoadIconW(instance, MAKEINTRESOURCEW(icon_scanning_id));

    if (perform_command(command_line)) return;
    build(instance);
    replay::gui::pump_messages();
}

void main_controller::build(HINSTANCE instance)
{
    log_detail("Tray application version: %S", edition::current.version);

    create_top_level_window(tray_window_class());
    if (!tray_action_message) tray_action_message = RegisterWindowMessageW(L"TRAY_ACTION_MSG");

    {
        config::product product(config::product_cfg_path());
        translator_.load(config::module_folder() + L"Languages\\", product.language());
    }
    translator_.set_value(L"ProductName", config::product_name());
    util::FileVersionInfo version;
    version.open_module(instance);
    translator_.set_value(L"CompanyName", version.company_name());

    engine_ = av::engine_ptr(
        new av::engine(static_cast<av::message_consumer*>(this), av::engine::commit_mode::immediate));
    update_popup_ = std::make_unique<update_popup>(*engine_, translator_);
    protection_popup_ = std::make_unique<protection_popup>(translator_, *engine_, quarantine_items_);
    create_tray_icon();
    on_service_state_changed();

    allow_copy_data_through_uipi();
    arm_scan_queue_timer(); // for paths of the initial command line

    try {
        update_listener_ = std::make_unique<service::update_listener>(
            config::suite(config::suite_cfg_path()).product_id(),
            static_cast<Toolkit::MessageConsumer<CommonUpdate::notice_ptr>*>(this));
    } catch (...) {
        replay::log_exception("update listener");
    }

    file_watcher_.add(config::suite_cfg_path(), &main_controller::on_settings_file_changed, this);
    file_watcher_.add(config::product_sys_cfg_path(), &main_controller::on_settings_file_changed, this);
    file_watcher_.start();

    if (toolkit_messaging_enabled()) start_msgsys();

    replay::log_info("DBG. is_cn =%d", edition_flag(L"cn"));
    replay::log_info("DBG. is_cns=%d", edition_flag(L"cns"));
    replay::log_info("DBG. is_kst=%d", edition_flag(L"kst"));
    replay::log_info("DBG. is_cnk=%d", edition_flag(L"cnk"));
}

main_controller::~main_controller()
{
    try {
        file_watcher_.stop();
        // The producers go before the window, so that nothing is posted to a window
        // that is gone; what they posted before is released unrun.
        update_listener_.reset();
        menu_.reset();
        protection_popup_.reset();
        update_popup_.reset();
        tray_icon_.reset();
        engine_.reset();
        release_posted_actions();
        running_actions_.clear();
        destroy_window();
    } catch (...) {
    }
}

void main_controller::create_tray_icon()
{
    tray_icon_ = std::make_unique<tarnwick_tray_icon>(static_cast<tray_handler*>(this));
    tray_icon_->show();
}

// Any process can post "TaskbarCreated", and each re-add costs a new icon window: one
// re-add is pending at a time, so a flood of them cannot hold up what is queued behind.
void main_controller::on_taskbar_created()
{
    if (icon_re_add_pending_) return;
    icon_re_add_pending_ = true;
    icon_re_add_armed_at_ = GetTickCount64();
    if (!SetTimer(handle(), icon_re_add_timer, icon_re_add_delay_ms, nullptr)) re_add_tray_icon();
}

void main_controller::re_add_tray_icon()
{
    icon_re_add_pending_ = false;
    replay::log_info("The notification area was re-created: the icon is added again");
    // The shell restarted: the old icon is gone, a new one shows the current state.
    // While the menu is shown, the window procedure of the icon that opened it is
    // below on the stack: that icon goes when the menu closes.
    if (menu_shown_ && !retired_tray_icon_)
        retired_tray_icon_ = std::move(tray_icon_);
    else
        tray_icon_.reset();
    create_tray_icon();
    update_icon_state();
}

void main_controller::take(av::message_ptr message)
{
    post_action(action_ptr(new av_engine_notification(std::move(message))));
}

void main_controller::take(CommonUpdate::notice_ptr notice)
{
    post_action(action_ptr(new update_notification(std::move(notice))));
}

void main_controller::post_action(action_ptr action)
{
    bool wake = false;
    {
        replay::scope guard(posted_actions_lock_);
        posted_actions_.push_back(std::move(action));
        wake = !posted_actions_woken_;
        posted_actions_woken_ = true;
    }
    // One wake-up covers everything queued until the GUI thread looks again.
    if (!wake) return;
    // A null window would post to this thread's own queue instead.
    HWND window = handle();
    if (window && tray_action_message && PostMessageW(window, tray_action_message, 0, 0)) return;
    // The window is gone or its message queue is full: nobody will run what waits, and
    // an empty queue lets the next action try to wake the window again.
    replay::log_error("failed to wake the tray window (%u): queued actions dropped",
                      static_cast<unsigned>(GetLastError()));
    release_posted_actions();
}

// Takes everything queued so far. When there was something, timer 5 looks again shortly
// and the actions that come meanwhile post no wake-up; when there was nothing, the next
// action posts one. The actions run in order; one that pumps messages and so drains again
// runs the rest of this batch first, before what came later.
void main_controller::run_posted_actions()
{
    bool took = false;
    {
        replay::scope guard(posted_actions_lock_);
        took = !posted_actions_.empty();
        for (auto& action : posted_actions_) running_actions_.push_back(std::move(action));
        posted_actions_.clear();
        posted_actions_woken_ = took;
    }
    if (took)
        SetTimer(handle(), posted_actions_timer, posted_actions_gather_ms, nullptr);
    else
        KillTimer(handle(), posted_actions_timer);
    while (!running_actions_.empty()) {
        action_ptr action = std::move(running_actions_.front());
        running_actions_.pop_front();
        try {
            action->execute(*this);
        } catch (...) {
            replay::log_exception("Tray window:");
        }
    }
}

void main_controller::release_posted_actions()
{
    std::deque<action_ptr> dropped;
    replay::scope guard(posted_actions_lock_);
    dropped.swap(posted_actions_);
    posted_actions_woken_ = false;
}

// Setting the timer again would restart it: a steady stream of calls would then wait
// until the stream stops. So it is armed only when the queue stops being empty.
void main_controller::push_bound_call(bound_call call)
{
    replay::scope guard(bound_call_lock_);
    const bool arm = bound_calls_.empty();
    bound_calls_.push_back(std::move(call));
    if (arm && !SetTimer(handle(), bound_call_timer, 0, nullptr))
        replay::log_error("failed to set the timer of the engine messages (%u)",
                          static_cast<unsigned>(GetLastError()));
}

void main_controller::drain_bound_calls()
{
    replay::scope guard(bound_call_lock_);
    while (!bound_calls_.empty()) {
        // Taken out before it runs: a call that pumps messages may drain again.
        bound_call call = std::move(bound_calls_.front());
        bound_calls_.pop_front();
        try {
            call();
        } catch (...) {
            replay::log_exception("Action error.");
        }
    }
    // Empty now: the next call arms the timer again.
    KillTimer(handle(), bound_call_timer);
}

void main_controller::schedule_action(action_ptr action)
{
    scheduled_actions_.push_back(std::move(action));
}

void main_controller::run_scheduled_actions()
{
    while (!scheduled_actions_.empty()) {
        action_ptr action = scheduled_actions_.front();
        scheduled_actions_.pop_front();
        try {
            action->execute(*this);
        } catch (...) {
            // Dropped: kept first, it would hold up every later command for good.
            replay::log_exception("scheduled actions:");
        }
    }
}

void main_controller::on_service_state_changed()
{
    try {
        scan_record_ = tray_scan_record();
        if (engine_state_ != 0) {
            log_detail("Scanning service connection established, entering working mode");
            run_scheduled_actions();
        }
        update_icon_state();
    } catch (...) {
        replay::log_exception("on_service_state_changed:");
    }
}

LRESULT main_controller::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    try {
        if (message == WM_CREATE) {
            taskbar_created_message = RegisterWindowMessageW(L"TaskbarCreated");
        } else if (message == WM_TIMER && wparam == scan_queue_timer) {
            process_scan_files_queue();
            return 0;
        } else if (message == WM_TIMER && wparam == bound_call_timer) {
            drain_bound_calls();
            return 0;
        } else if (message == WM_TIMER && wparam == icon_re_add_timer) {
            // Anyone can post the timer message: only a tick that comes when the re-add
            // is due counts, so a forged one can neither hurry nor cancel it.
            if (icon_re_add_pending_ && GetTickCount64() - icon_re_add_armed_at_ >= icon_re_add_delay_ms) {
                KillTimer(handle(), icon_re_add_timer);
                re_add_tray_icon();
            }
            return 0;
        } else if (taskbar_created_message && message == taskbar_created_message) {
            on_taskbar_created();
        } else if (message == WM_TIMER && wparam == posted_actions_timer) {
            run_posted_actions();
            return 0;
        } else if (tray_action_message && message == tray_action_message) {
            run_posted_actions(); // wparam and lparam mean nothing: anyone can post this
            return 0;
        } else if (message == WM_COPYDATA) {
            if (lparam) on_copy_data(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
            return 0;
        } else if (message == WM_DEVICECHANGE) {
            if (on_device_change(wparam, lparam)) return 0;
        }
    } catch (...) {
        replay::log_exception("Tray window:");
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void main_controller::on_copy_data(const COPYDATASTRUCT& data)
{
    std::wstring text;
    if (data.lpData) text.assign(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
    perform_command(text);
    if (engine_state_ != 0) run_scheduled_actions();
}

bool main_controller::on_device_change(WPARAM event, LPARAM header_address)
{
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(header_address);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_VOLUME) return false;
    // Any process can send this message: a header shorter than a volume record holds no mask.
    constexpr DWORD volume_size = offsetof(DEV_BROADCAST_VOLUME, dbcv_unitmask) + sizeof(DWORD);
    if (header->dbch_size < volume_size) {
        replay::log_error("Device change ignored: volume record of %u bytes is too short",
                          static_cast<unsigned>(header->dbch_size));
        return false;
    }
    const DWORD mask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_unitmask;
    if (mask == 0) return false;
    // One message may announce several volumes: each is handled, the lowest first.
    for (int index = 0; index < 26; ++index) {
        if (!(mask & (1u << index))) continue;
        const std::string letter(1, static_cast<char>('A' + index));
        const std::wstring wide_letter(1, static_cast<wchar_t>(L'A' + index));
        if (event == DBT_DEVICEARRIVAL) {
            replay::log_info("Volume %s inserted", letter.c_str());
            on_drive_inserted(wide_letter);
        } else {
            replay::log_info("Volume %s removed", letter.c_str());
            on_drive_removed(wide_letter);
        }
    }
    return true;
}

void main_controller::on_settings_file_changed(const replay::watched_file& /*file*/, void* self)
{
    try {
        if (toolkit_messaging_enabled()) static_cast<main_controller*>(self)->start_msgsys();
    } catch (...) {
        replay::log_exception("main_controller::on_settings_file_changed");
    }
}
