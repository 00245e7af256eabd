#pragma once
// The background messages to the main view; each carries a copy of its values.
#include <string>
#include <utility>

#include "kst/bw_message.h"

namespace kst {
namespace messages {

// product.cfg changed on disk.
class product_config_changed : public bw_message {
public:
    void dispatch(bw_message_handler& handler) const override { handler.on_product_config_changed(); }
};

class start_scan : public bw_message {
public:
    start_scan(int scan_kind, bool show_scan_page, bool spare_flag)
        : scan_kind_(scan_kind), show_scan_page_(show_scan_page), spare_flag_(spare_flag)
    {}
    void dispatch(bw_message_handler& handler) const override
    {
        handler.on_start_scan(scan_kind_, show_scan_page_, spare_flag_);
    }

private:
    const int scan_kind_;
    const bool show_scan_page_;
    const bool spare_flag_; // carried, not read by the main view
};

class language_changed : public bw_message {
public:
    explicit language_changed(std::wstring language) : language_(std::move(language)) {}
    void dispatch(bw_message_handler& handler) const override { handler.on_language_changed(language_); }

private:
    const std::wstring language_;
};

class start_update_definitions : public bw_message {
public:
    start_update_definitions(bool spare_flag, int delay, bool show_form, bool scan_after)
        : spare_flag_(spare_flag), delay_(delay), show_form_(show_form), scan_after_(scan_after)
    {}
    void dispatch(bw_message_handler& handler) const override
    {
        handler.on_start_update_definitions(spare_flag_, delay_, show_form_, scan_after_);
    }

private:
    const bool spare_flag_; // carried, not read by the main view
    const int delay_;
    const bool show_form_;
    const bool scan_after_;
};

class logs_collected : public bw_message {
public:
    logs_collected(std::wstring failure, std::wstring warnings)
        : failure_(std::move(failure)), warnings_(std::move(warnings))
    {}
    void dispatch(bw_message_handler& handler) const override
    {
        handler.on_logs_collected(failure_, warnings_);
    }

private:
    const std::wstring failure_;
    const std::wstring warnings_;
};

// Carries nothing: the white list's controller holds the sorted entries.
class white_list_sorted : public bw_message {
public:
    void dispatch(bw_message_handler& handler) const override { handler.on_white_list_sorted(); }
};

} // namespace messages
} // namespace kst
