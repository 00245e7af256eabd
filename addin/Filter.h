#pragma once
// Scans each queued mail item's attachments on the worker thread and acts on the result
// in Outlook's thread: for each item it builds a Task (the attachments copied on Outlook's
// thread), queues it on the worker, and takes the task's scan_result when its window is
// woken with WM_USER + 100. An infected mail goes through infected_mail_steps.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MailItemsProcessor.h"
#include "av/sync_engine.h"
#include "background_worker_win_msg.h"
#include "com/ptr.h"
#include "mail_attachment.h"
#include "mapi_runtime.h"
#include "replay/log_dispatcher.h"
#include "scan_result.h"

class infected_mail_steps;

class Filter : public MailItemsProcessor {
public:
    static constexpr UINT result_message = WM_USER + 100;

    class Task : public background_worker_win_msg::task {
    public:
        // Outlook's thread: saves the item and copies what the scan needs from it (the
        // attachments' bytes, not the whole message). Throws when the item cannot be saved
        // or identified or its attachments cannot be listed.
        Task(HWND destination, int32_t id, IDispatch* item, bool classify, av::sync_engine& scanner);

        std::string name() const override;
        // The worker thread: scans every by-value attachment and hands the result to the
        // destination window.
        void execute(replay::log_dispatcher& log, background_worker_win_msg& owner) override;

    private:
        HWND destination_;
        int32_t id_;
        bool classify_;
        std::wstring message_id_;
        std::vector<mail_attachment> attachments_;
        std::vector<std::wstring> attachment_names_;
        std::vector<int32_t> unread_numbers_; // attachments that cannot be scanned
        av::sync_engine& scanner_;
    };

    // Loads MAPI and connects to the engine; throws when either fails.
    Filter(background_worker_win_msg& worker, replay::log_dispatcher& parent_log, bool classify);
    ~Filter() override;

protected:
    LRESULT message_handler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    void process_mail_item(const com::ptr<IDispatch>& item) override;
    virtual LRESULT on_result(std::unique_ptr<scan_result> result, int32_t task_id);

private:
    background_worker_win_msg& worker_;
    replay::log_dispatcher log_;
    bool classify_;
    std::map<int32_t, com::ptr<IDispatch>> pending_tasks_;
    int32_t task_counter_ = 0;
    mapi_runtime mapi_;
    av::sync_engine scanner_;
    std::unique_ptr<infected_mail_steps> infected_steps_;
};
