#pragma once
// The tray's controller: a hidden top-level window on the GUI thread to which every
// other thread hands its work (engine messages, update notices, forwarded command
// lines), the owner of the engine client, the pop-ups, the icon and the settings
// watcher, and the place where commands wait until the engine is connected.
// Its constructor builds everything and runs the message loop.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CommonUpdate/Notice.h"
#include "CommonUpdate/Observer.h"
#include "Tarnwick/tray_menu_handler.h"
#include "Toolkit/MessageConsumer.h"
#include "av/engine.h"
#include "av/message.h"
#include "av/message_handler.h"
#include "av/quarantine_item.h"
#include "av/schedule_settings.h"
#include "installer_signature_check.h"
#include "installed_suite_cache.h"
#include "installer_version_cache.h"
#include "replay/file_change_watcher.h"
#include "replay/gui/window.h"
#include "replay/mutex.h"
#include "replay/real_mutex.h"
#include "util/process.h"
#include "replay/reference_counting.h"
#include "replay/stopwatch.h"
#include "tray_handler.h"
#include "tray_scan_record.h"
#include "translator/translator.h"

class tarnwick_tray_icon;
namespace Tarnwick {
class tarnwick_tray_menu;
}
class update_popup;
class protection_popup;
namespace service {
class update_listener;
}

class main_controller : public replay::gui::window,
                        public Toolkit::MessageConsumer<av::message_ptr>,
                        public av::message_handler,
                        public tray_handler,
                        public Tarnwick::tray_menu_handler,
                        public CommonUpdate::Observer,
                        public Toolkit::MessageConsumer<CommonUpdate::notice_ptr> {
public:
    // Work for the GUI thread: queued by post_action or kept in the scheduled actions.
    class Action : public replay::reference_counting::base<Action> {
    public:
        virtual ~Action() = default;
        virtual void execute(main_controller& controller) = 0;
    };
    using action_ptr = replay::reference_counting::strong_ptr<Action>;
    // The commands that wait for the engine (main_controller_commands.cpp).
    class UpdateAction;
    class LaunchUpdateAction;
    class CancelUpdateAction;
    class MailAttachmentDeletedAction;
    using bound_call = std::function<void()>;

    // Kinds of show_balloon.
    static constexpr int balloon_information = 1;
    static constexpr int balloon_warning = 2;

    // Timers of the window.
    static constexpr UINT_PTR scan_queue_timer = 2; // only while "/scan" paths wait
    static constexpr UINT scan_queue_interval_ms = 1000;
    static constexpr UINT_PTR bound_call_timer = 3;
    // "TaskbarCreated" re-adds the icon this long after it came; the ones that come
    // meanwhile add nothing more.
    static constexpr UINT_PTR icon_re_add_timer = 4;
    static constexpr UINT icon_re_add_delay_ms = 250;
    // After a turn that ran posted actions, the window looks again this long later,
    // rather than being woken for each action of a burst (an engine reports a scan's
    // threats one at a time).
    static constexpr UINT_PTR posted_actions_timer = 5;
    static constexpr UINT posted_actions_gather_ms = 10;

    // Builds everything and runs the message loop; returns when it ends, or at once
    // when the initial command line is "/quit" or "/msg".
    main_controller(HINSTANCE instance, const std::wstring& command_line);
    ~main_controller() override;
    main_controller(const main_controller&) = delete;
    main_controller& operator=(const main_controller&) = delete;

    // Producer threads: wrap the item in an action and post it to the window.
    void take(av::message_ptr message) override;
    void take(CommonUpdate::notice_ptr notice) override;
    // Any thread: queues the action for the GUI thread, which runs the queue in order.
    // "TRAY_ACTION_MSG" only wakes the window (posted unless it is woken already: a
    // wake-up posted, or timer 5 armed); the message carries nothing, so another process
    // posting it cannot hand over work.
    void post_action(action_ptr action);

    // GUI thread: queue a call for the next drain (timer 3, armed when the queue stops
    // being empty; each drain runs everything queued, also what the calls queue).
    void push_bound_call(bound_call call);
    // Commands that need the engine wait here until it is connected.
    void schedule_action(action_ptr action);
    // Runs the waiting commands in order; one that throws is logged and dropped.
    void run_scheduled_actions();
    void on_service_state_changed();

    // The command line of the first or a later instance; true for "/quit" and "/msg".
    bool perform_command(const std::wstring& command_line);
    // "/attach_deleted" <r><file>name</file><infection>name</infection></r>: the mail
    // add-in removed an infected attachment; a balloon tells the user.
    void on_attach_deleted(const std::wstring& command_line);

    void update_icon_state();
    bool show_balloon(const std::wstring& title, const std::wstring& text, int kind);
    // The path of a ready installer package newer than the installed product, announced
    // once per version; empty when there is none.
    std::wstring check_installer_upgrade();
    // Starts the common tray program to update the product.
    void update_through_common_tray();
    void show_tray_notification(const std::wstring& message);
    void start_msgsys();

    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    // Engine messages, on the GUI thread.
    void on_engine_state_changed(av::engine_state state) override;
    void on_engine_settings_changed(const av::engine_settings& settings) override;
    void on_ap_state_changed(bool on) override;
    void on_ap_infection_found(const av::infection& found) override;
    void on_object_scanned(const std::wstring& object, int32_t count) override;
    void on_infection_found(const av::infection& found) override;
    void on_running_scan(const av::scan_settings& settings, int32_t elapsed, int32_t objects,
                         const std::wstring& last_object) override;
    void on_quarantine_changed(av::quarantine_operation operation,
                               const std::vector<av::quarantine_item>& items) override;
    void on_update_state_changed(av::update_state state) override;
    void on_update_progress(uint64_t done, uint64_t total) override;
    void on_schedule_settings_changed(const av::schedule_settings& schedule) override;
    void on_write_to_log(const std::wstring& text) override;

    // The icon and its menu.
    void on_tray_right_click() override;
    void on_tray_click() override;
    void on_balloon_click() override;
    void on_balloon_timeout() override;
    void on_menu_item_clicked(int id) override;

    // Update notices.
    void on_download_complete(const CommonUpdate::update_task& task, const std::wstring& local_path) override;

private:
    // A package named by suite.cfg's update sources; both empty when there is none.
    struct installer_package {
        std::wstring path;
        std::wstring version;
    };

    // The handlers the engine messages are bound to.
    void handle_engine_state(av::engine_state state);
    void handle_engine_settings(const av::engine_settings& settings);
    void handle_ap_state(bool on);
    void handle_ap_infection(const av::infection& found);
    void handle_running_scan(const av::scan_settings& settings);
    void handle_quarantine(av::quarantine_operation operation, const std::vector<av::quarantine_item>& items);
    void handle_update_state(av::update_state state);
    void handle_update_progress(uint64_t done, uint64_t total);
    void handle_schedule(const av::schedule_settings& schedule);
    void on_scan_finished();

    void build(HINSTANCE instance);
    void create_tray_icon();
    void on_taskbar_created();
    void re_add_tray_icon();
    void drain_bound_calls();
    void run_posted_actions();
    void release_posted_actions();
    void on_copy_data(const COPYDATASTRUCT& data);
    bool on_device_change(WPARAM event, LPARAM header);
    void on_drive_inserted(const std::wstring& letter);
    void on_drive_removed(const std::wstring& letter);
    void arm_scan_queue_timer();
    void process_scan_files_queue();
    // Starts a scan of the paths (viruses, and spyware when asked), which this tray
    // reports on when it ends.
    void start_tray_scan(const std::vector<std::wstring>& paths, bool detect_spyware);
    // Releases the inserted-devices mutex when this tray holds it; errors are logged.
    void release_inserted_devices_mutex();
    // Empties the inserted drives; the paths ("E:\\") of those still there to scan.
    std::vector<std::wstring> take_inserted_drives();
    static void on_settings_file_changed(const replay::watched_file& file, void* self);
    void open_user_interface();
    // The first source of that name whose file is readable, newer than the installed
    // product and signed; errors are logged.
    installer_package find_installer_package(const std::wstring& code);
    // Opens the package through the shell once its signature verifies again.
    void open_installer_package(const std::wstring& path);
    void set_game_mode(bool on);
    // product_sys.cfg names the other edition's suite.cfg.
    static bool other_edition_installed();
    // Whether this tray tells the user of the shared engine's notices (protection turned
    // on or off, new definitions applied).
    static bool tells_engine_notices();

    std::list<std::wstring> inserted_drives_;
    replay::mutex drives_lock_;
    replay::real_mutex inserted_devices_mutex_;
    // Taken once for every drive queued meanwhile: the kernel mutex counts each wait of
    // its owner, and one release must give it back to the other edition's tray.
    bool holds_inserted_devices_mutex_ = false;
    bool balloon_shown_ = false;
    bool tray_scan_running_ = false;
    std::deque<bound_call> bound_calls_;
    replay::mutex bound_call_lock_;
    std::deque<action_ptr> posted_actions_; // queued, not yet taken by the GUI thread
    replay::mutex posted_actions_lock_;
    bool posted_actions_woken_ = false;      // under posted_actions_lock_
    std::deque<action_ptr> running_actions_; // taken, GUI thread only
    int engine_state_ = 0;
    av::engine_ptr engine_;
    std::unique_ptr<tarnwick_tray_icon> tray_icon_;
    translator translator_;
    std::unique_ptr<update_popup> update_popup_;
    std::unique_ptr<protection_popup> protection_popup_;
    std::unique_ptr<service::update_listener> update_listener_;
    std::deque<action_ptr> scheduled_actions_;
    HICON icon_normal_ = nullptr;
    HICON icon_not_connected_ = nullptr;
    HICON icon_scanning_ = nullptr;
    bool definitions_applied_pending_ = false;
    std::unique_ptr<Tarnwick::tarnwick_tray_menu> menu_;
    bool menu_shown_ = false; // the menu's own message loop runs
    // An icon replaced while the menu it opened was shown; it goes when the menu closes.
    std::unique_ptr<tarnwick_tray_icon> retired_tray_icon_;
    bool icon_re_add_pending_ = false; // set when the timer is armed, taken by its tick
    ULONGLONG icon_re_add_armed_at_ = 0;
    util::single_launch user_interface_launch_{L"The suite launcher of the user interface"};
    std::wstring last_icon_state_; // as last logged
    std::set<std::wstring> scan_path_queue_;
    replay::stopwatch last_scan_command_;
    // The engine refused the scan of the queued paths and that was logged; cleared when
    // a path is queued or a scan starts.
    bool scan_refusal_logged_ = false;
    tray_scan_record scan_record_;
    replay::file_change_watcher file_watcher_;
    bool scan_running_ = false;
    // The last real-time protection state reported; empty before the first.
    std::optional<bool> protection_state_;
    // The engine's quarantine by each item's unique name, for the protection pop-up.
    std::map<std::wstring, av::quarantine_item> quarantine_items_;
    av::schedule_settings schedule_;
    // The schedule's enabled flag as it was when this tray entered game mode; empty
    // when game mode was entered elsewhere or before a restart.
    std::optional<bool> schedule_enabled_before_game_mode_;
    bool update_follow_up_ = false;
    int update_state_ = -1;
    // The package version last announced; empty while no package is ready.
    std::wstring last_announced_version_;
    installer_signature_check installer_signatures_;
    installer_version_cache installer_versions_;
    installed_suite_cache installed_suite_;
};
