#pragma once
// The background worker's commands. The view consumer a command answers must outlive the
// worker (the main view destroys its worker first).
#include <string>

#include "kst/background_worker.h"
#include "kst/bw_message.h"

namespace kst {
namespace commands {

// Asks the main view to start a scan (messages::start_scan with the same values).
class start_scan : public background_worker::command {
public:
    start_scan(bw_message_consumer& view, int scan_kind, bool show_scan_page, bool spare_flag);
    void run() override;
    std::wstring name() const override { return L"start_scan"; }
    bool is_unique() const override { return false; }

private:
    bw_message_consumer& view_;
    const int scan_kind_;
    const bool show_scan_page_;
    const bool spare_flag_;
};

// Asks the main view to update the definitions (messages::start_update_definitions with
// the same values; the view does not read the spare flag).
class update_definitions : public background_worker::command {
public:
    update_definitions(bw_message_consumer& view, bool spare_flag, int delay, bool show_form,
                       bool scan_after);
    void run() override;
    std::wstring name() const override { return L"update_definitions"; }
    bool is_unique() const override { return false; }

private:
    bw_message_consumer& view_;
    const bool spare_flag_;
    const int delay_;
    const bool show_form_;
    const bool scan_after_;
};

// Asks the background service to update the product (its update interface's start),
// then leaves the service two seconds before the next command.
class load_tip_command : public background_worker::command {
public:
    void run() override;
    std::wstring name() const override { return L"load_tip"; }
};

// The settings page's support-log collection (brand's archive on the desktop, Warnings.txt
// opened when something could not be collected); answers messages::logs_collected,
// whatever the outcome.
class collect_logs : public background_worker::command {
public:
    collect_logs(bw_message_consumer& view, std::wstring brand);
    void run() override;
    std::wstring name() const override { return L"collect_logs"; }

private:
    bw_message_consumer& view_;
    const std::wstring brand_;
};

// Tells the background service the language, then has the tray translate itself
// ("/translate"). Both can take long (a call across processes, a program start), so
// the window does not wait for them.
class announce_language : public background_worker::command {
public:
    explicit announce_language(std::wstring language);
    void run() override;
    std::wstring name() const override { return L"announce_language"; }
    bool is_unique() const override { return false; }

private:
    const std::wstring language_;
};

} // namespace commands
} // namespace kst
