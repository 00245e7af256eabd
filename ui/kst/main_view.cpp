// The main view's construction, the operations the host calls, and its end.
#include "kst/main_view.h"

#include <future>
#include <vector>

#include "config/folders.h"
#include "config/product.h"
#include "edition/current.h"
#include "htmlaux/htmlaux.h"
#include "kst/commands/background_commands.h"
#include "kst/exception_reporter.h"
#include "kst/header_links.h"
#include "kst/help_page_controller.h"
#include "kst/library_translator.h"
#include "kst/messages/bw_messages.h"
#include "kst/opposite_product_name.h"
#include "kst/overview_page_controller.h"
#include "kst/quarantine_page_controller.h"
#include "kst/scan_page_controller.h"
#include "kst/settings_page_controller.h"
#include "kst/white_list_controller.h"
#include "replay/log.h"
#include "replay/log/file.h"
#include "util/environment.h"
#include "util/FileVersionInfo.h"
#include "util/strings.h"

namespace kst {
namespace {

constexpr UINT view_class_style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
constexpr UINT commit_period_ms = 1000;
constexpr std::uint64_t gui_log_max_size = 5 * 1024 * 1024;

// A second log of the process, where the environment asks for one.
void add_gui_log_file()
{
    const std::wstring path = util::environment_value(L"KST_GUI_LOG_FILE");
    if (path.empty()) return;
    try {
        replay::add_global_log_listener(
            std::make_unique<replay::log::file>(path, gui_log_max_size).release());
    } catch (...) {
        report_exception("KST_GUI_LOG_FILE");
        return;
    }
    replay::log_info("%s", "");
    replay::log_info("-Started logging for gui w pid %d", static_cast<int>(GetCurrentProcessId()));
    replay::log_info("%s", "");
}

std::wstring company_name()
{
    util::FileVersionInfo version;
    return version.open_module(GetModuleHandleW(nullptr)) ? version.company_name() : std::wstring();
}

} // namespace

main_view::main_view()
    : application_resources(), product_window(&html_loader_),
      window_class_(replay::gui::register_window_class(config::product_name() + L" Window Class")),
      library_folder_(config::module_folder()), tip_(config::common_data_folder())
{
    add_gui_log_file();
    translator_.load(library_folder_ + L"Languages\\",
                     config::product(config::product_cfg_path()).language());
    translator_.set_value(L"ProductName", config::product_name());
    translator_.set_value(L"OppositeProductName", opposite_product_name());
    translator_.set_value(L"CompanyName", company_name());
    // A program value, empty until a tip is loaded (a key without a value would show itself).
    translator_.set_value(L"quick_tip_text", std::wstring());
    const bool anti_virus = &edition::current == &edition::anti_virus;
    replay::log_info("Product switch: cn=%d, kst=%d, cns=%d, cnp=%d", anti_virus ? 1 : 0, anti_virus ? 0 : 1,
                     0, 0);
}

main_view::~main_view()
{
    try {
        if (library_translator() == &translator_) set_library_translator(nullptr);
        tear_down_view();
    } catch (...) {
        report_exception("main_view::~main_view");
    }
}

void main_view::tear_down_view()
{
    // Nothing may reach the view from another thread once the window has gone.
    settings_watcher_.stop();
    engine_.reset();
    worker_.reset();
    window_for_threads_ = nullptr;
    htmlaux::set_document_root(htmlayout::element());
    // The window's document holds the pages' behaviours and the translator.
    destroy_window();
    drop_all_calls();
    background_messages_.clear();
    page_requests_.clear();
    white_list_.reset();
    header_links_.reset();
    help_page_.reset();
    overview_page_.reset();
    quarantine_page_.reset();
    settings_page_.reset();
    scan_page_.reset();
}

HWND main_view::create_view(HWND parent)
{
    try {
        build_view(parent);
        return handle();
    } catch (...) {
        building_view_ = false;
        report_exception("create_view");
        return nullptr;
    }
}

void main_view::build_view(HWND parent)
{
    // The window's first message already goes to the engine.
    if (!engine_library_) engine_library_ = std::make_unique<html_engine_library>();
    // A second call starts afresh: no page may outlive the worker and engine it holds.
    if (handle() || worker_ || engine_ || scan_page_ || settings_page_) tear_down_view();
    waiting_ = false;
    waiting_page_shown_ = false;
    building_view_ = true;
    create_child_window(window_class_, parent);
    SetClassLongPtrW(handle(), GCL_STYLE, view_class_style);
    window_for_threads_ = handle();

    worker_.reset();
    worker_ = std::make_unique<background_worker>();
    engine_.reset();
    // The connection is made while the page loads: the pages built before the join below
    // only keep the engine. On a failure the future's end waits for the thread.
    engine_ = av::engine_ptr(
        new av::engine(this, av::engine::commit_mode::after_quiet_time, av::engine::unconnected));
    std::future<void> connected =
        std::async(std::launch::async, [engine = engine_.get()] { engine->connect(); });

    settings_page_.reset();
    settings_page_ =
        std::make_unique<settings_page_controller>(translator_, *engine_, *worker_, *this, handle());
    overview_page_.reset();
    overview_page_ =
        std::make_unique<overview_page_controller>(*engine_, handle(), *worker_, this, translator_);
    help_page_.reset();
    help_page_ = std::make_unique<help_page_controller>(*this, *engine_);

    load_index_page(L"framework.html");

    const htmlayout::element root = root_element();
    for (const htmlayout::element& debug : root.find_all("[gui_debug]")) htmlaux::hide_element(debug);
    connected.get(); // a failed connection fails create_view

    scan_page_ = std::make_unique<scan_page_controller>(
        root, handle(), translator_, *engine_, [this](const std::wstring& name) { request_page(name); });
    quarantine_page_ = std::make_unique<quarantine_page_controller>(*engine_, root, worker_->queue(), *this);
    white_list_ = std::make_unique<white_list_controller>(root, handle(), [this] {
        // Not once the view's window is going (the controller then goes too).
        if (window_for_threads_) take(bw_message_ptr(new messages::white_list_sorted()));
    });
    header_links_ = std::make_unique<header_links>(root, handle());

    follow_engine_readiness(av::bad);
    SetTimer(handle(), commit_timer, commit_period_ms, nullptr);

    if (!settings_watched_) {
        settings_watcher_.add(config::product_cfg_path(), &main_view::product_config_written, this);
        settings_watched_ = true;
    }
    settings_watcher_.start();

    htmlaux::set_document_root(root);
    set_library_translator(&translator_);

    if (update_requested_) {
        update_requested_ = false;
        queue_update_with_form();
    }

    // The engine's first data usually arrives while the page loads: the window is first
    // painted with the overview it leads to, not with the waiting page and then again. The
    // messages after the first real state run after that paint.
    run_pending_calls(true);
    building_view_ = false;
    if (waiting_ && !waiting_page_shown_) show_waiting_page();
}

void main_view::queue_update_with_form()
{
    worker_->queue().take(
        background_worker::command_ptr(new commands::update_definitions(*this, false, 0, true, false)));
}

void main_view::get_min_size(SIZE* size)
{
    if (!size) return;
    size->cx = 0;
    size->cy = 0;
    if (!handle()) return;
    const UINT width = QlhGetMinWidth(handle());
    size->cx = static_cast<LONG>(width);
    size->cy = static_cast<LONG>(QlhGetMinHeight(handle(), width));
}

const wchar_t* main_view::get_title()
{
    // Lives until the library is unloaded: the host may keep the pointer.
    static const std::wstring title = config::product_name();
    return title.c_str();
}

void main_view::handle_command_line(const wchar_t* command_line)
{
    try {
        const std::vector<std::wstring> words =
            util::tokenize_w(command_line ? command_line : L"", L" \t\r\n");
        if (words.size() < 2) return; // the first word is the product id
        const std::wstring command = util::to_lower_w(words[1]);
        if (command == L"/update") {
            replay::log_info("main_view::handle_command_line: /update");
            // Before create_view there is no worker yet: the request waits for it.
            if (worker_ && pages_complete())
                queue_update_with_form();
            else
                update_requested_ = true;
            return;
        }
        replay::log_info_w(L"unknown command: %s", util::escape_control_characters_w(command).c_str());
    } catch (...) {
        report_exception("kst::main_view::handle_command_line");
    }
}

} // namespace kst
