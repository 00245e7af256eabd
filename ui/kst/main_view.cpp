#include "kst/main_view.h"

#include <vector>

#include "config/folders.h"
#include "kst/exception_reporter.h"
#include "replay/log.h"
#include "util/strings.h"

namespace kst {
namespace {

constexpr UINT view_class_style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;

} // namespace

main_view::main_view()
    : application_resources(), product_window(&html_loader_),
      window_class_(replay::gui::register_window_class(config::product_name() + L" Window Class"))
{}

main_view::~main_view()
{
    destroy_window();
}

HWND main_view::create_view(HWND parent)
{
    try {
        // The window's first message already goes to the engine.
        if (!engine_library_) engine_library_ = std::make_unique<html_engine_library>();
        create_child_window(window_class_, parent);
        SetClassLongPtrW(handle(), GCL_STYLE, view_class_style);
        load_index_page(L"framework.html");
        return handle();
    } catch (...) {
        report_exception("create_view");
        return nullptr;
    }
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
            return;
        }
        replay::log_info_w(L"unknown command: %s", util::escape_control_characters_w(command).c_str());
    } catch (...) {
        report_exception("kst::main_view::handle_command_line");
    }
}

} // namespace kst
