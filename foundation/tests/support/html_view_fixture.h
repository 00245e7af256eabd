#pragma once
// Shared by the tests of the HTML view layer: a folder of page files, a loader that
// records what the engine asks for and a view that records what reaches its operations
// (with the basics of html_test.h).
// Tests that include it link qlhtml_test_client and run beside qlhtml.dll.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/html_test.h"
#include "htmlayout/element.h"
#include "qlhtml/directory_loader.h"
#include "qlhtml/html_base.h"
#include "replay/gui/window_class.h"

namespace test_support {

// A fresh folder under the temporary folder, removed with everything in it.
class page_folder {
public:
    page_folder()
    {
        static int counter = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::filesystem::path(temp) /
                (L"html_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter));
        std::filesystem::create_directories(path_);
    }
    ~page_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    page_folder(const page_folder&) = delete;
    page_folder& operator=(const page_folder&) = delete;

    std::wstring folder() const { return path_.wstring(); }
    // `name` may hold sub-folders ("img/a.png"); they are created.
    void write(const std::wstring& name, const std::string& content) const
    {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }

private:
    std::filesystem::path path_;
};

// Records every URL into `events` as "load:<url>" and passes it on.
class recording_loader : public qlhtml::loader {
public:
    recording_loader(std::vector<std::string>& events, qlhtml::loader* next) : events_(events), next_(next) {}
    int load(const std::wstring& url, std::vector<unsigned char>& bytes) override
    {
        events_.push_back("load:" + narrow_ascii(url));
        return next_ ? next_->load(url, bytes) : 0;
    }

private:
    std::vector<std::string>& events_;
    qlhtml::loader* next_;
};

// Serves pages held in memory; other URLs are left to the engine.
class memory_loader : public qlhtml::loader {
public:
    int load(const std::wstring& url, std::vector<unsigned char>& bytes) override
    {
        auto found = pages.find(url);
        if (found != pages.end()) bytes.assign(found->second.begin(), found->second.end());
        return 0;
    }
    std::map<std::wstring, std::string> pages;
};

inline const replay::gui::window_class& html_test_view_class()
{
    static replay::gui::window_class registered =
        replay::gui::register_window_class(L"html_test_view_" + std::to_wstring(GetCurrentProcessId()));
    return registered;
}

// A top-level view recording its operations as "<operation>:<id of the element>".
class recording_view : public qlhtml::html_base {
public:
    explicit recording_view(qlhtml::loader* chain) : html_base(chain)
    {
        create_window(html_test_view_class(), nullptr, WS_OVERLAPPEDWINDOW);
        SetWindowPos(handle(), nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ~recording_view() override { destroy_window(); }

    std::vector<std::string> events;
    std::vector<UINT> hyperlink_commands;

protected:
    void record(const char* operation, const htmlayout::element& he)
    {
        events.push_back(std::string(operation) + ":" + (he ? narrow_ascii(he.get_attribute("id")) : "null"));
    }
    void on_html_button_click(htmlayout::element target) override { record("button_click", target); }
    void on_html_selection_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        record("selection_changed", he);
    }
    void on_html_select_state_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        record("select_state_changed", he);
    }
    void on_html_value_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        record("value_changed", he);
    }
    void on_html_row_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        record("row_click", he);
    }
    void on_html_row_dbl_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        record("row_dbl_click", he);
    }
    void on_html_hyperlink_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event) override
    {
        hyperlink_commands.push_back(event.cmd);
        record("hyperlink_click", he);
    }
    void on_html_focus_got(htmlayout::element target) override { record("focus_got", target); }
    void on_html_focus_lost(htmlayout::element target) override { record("focus_lost", target); }
    void on_html_mouse_click(htmlayout::element target) override { record("mouse_click", target); }
    void on_html_menu_item_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        record("menu_item_click", he);
    }
    void on_html_element_collapsed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        record("collapsed", he);
    }
    void on_html_element_expanded(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        record("expanded", he);
    }
    void on_html_button_state_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        record("button_state_changed", he);
    }
    void on_html_document_complete() override { events.push_back("complete"); }
};

} // namespace test_support
