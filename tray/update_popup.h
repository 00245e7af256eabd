#pragma once
// The tray's holder of an update it started: it starts the user-interface host in its
// update mode, cancels a running update at the engine and the update service, feeds the
// download percentage into the status text and holds the key of the current update
// status, which the icon's tip shows, and the path of an installer package the last
// update found. It has no window. GUI thread.
#include <string>

#include "av/engine.h"
#include "av/message_handler.h"
#include "translator/translator.h"
#include "util/process.h"

class update_popup : public av::message_handler {
public:
    update_popup(av::engine& engine, translator& texts) : engine_(engine), texts_(texts) {}
    update_popup(const update_popup&) = delete;
    update_popup& operator=(const update_popup&) = delete;

    // Starts the suite launcher with the product id and " /update", unless the one it
    // started last still runs; `mode` is true for an update followed by a scan.
    void launch(bool mode);
    // Tells the engine to stop updating (its failure is thrown) and then the update
    // service (its failure is only logged).
    void cancel();
    // The download has reached `percent`: "DOWNLOADING" shows it and becomes the status.
    void progress(int percent);

    // Translation key of the current update status; empty when there is none.
    const std::wstring& status_key() const { return status_key_; }
    void set_status_key(const std::wstring& key) { status_key_ = key; }

    // An installer package found when an update ended; empty when there is none.
    const std::wstring& installer_path() const { return installer_path_; }
    void set_installer_path(const std::wstring& path) { installer_path_ = path; }

private:
    av::engine& engine_;
    translator& texts_;
    bool launch_mode_ = false; // the last launch's mode
    std::wstring installer_path_;
    std::wstring status_key_;
    util::single_launch update_launch_{L"The suite launcher of the update"};
};
