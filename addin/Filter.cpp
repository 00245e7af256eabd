/*
 * Turns queued mail items into scan tasks and deals with their results. process_mail_item() files
 * the item under a new id in pending_tasks_ and queues a Task; Task::execute() scans on the worker
 * thread and posts a scan_result with the same id; message_handler() collects it and on_result()
 * logs the verdict or runs the steps for infected mail. pending_tasks_ is used only on the
 * window's thread, so it needs no lock. Tasks keep a reference to scanner_, so the Filter must
 * outlive their execution.
 */
#include "Filter.h"

#include <algorithm>

#include "SessionManager.h"
#include "com/dispatch.h"
#include "com/outlook_api.h"
#include "forehead.h"
#include "infected_mail_steps.h"
#include "replay/log.h"
#include "replay/log/proxy.h"
#include "util/strings.h"

// log_ goes to the base class before it is constructed, which works because the base constructor
// only binds a reference to it. That constructor also creates the window, so handle() is ready to
// be registered in the body.
Filter::Filter(background_worker_win_msg& worker, replay::log_dispatcher& parent_log, bool classify)
    : MailItemsProcessor(log_), worker_(worker), classify_(classify),
      infected_steps_(make_infected_mail_steps())
{
    log_.add_listener(std::make_unique<replay::log::proxy>(parent_log, ""));
    worker_.register_window(handle());
}

Filter::~Filter()
{
    // The base class destructor destroys the window later, so the handle is still valid here.
    worker_.unregister_window(handle());
    forehead::destroy();
}

LRESULT Filter::message_handler(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != result_message)
        return MailItemsProcessor::message_handler(window, message, wparam, lparam);
    // The wake-up carries nothing: the results wait in the worker's mailbox for this window.
    try {
        for (auto& posted : worker_.take_posted(window)) {
            // If the cast gives null, posted.data still owns the object and frees it. Otherwise
            // both pointers own it until the release() below, so nothing that can throw may come
            // between.
            std::unique_ptr<scan_result> result(dynamic_cast<scan_result*>(posted.data.get()));
            if (!result) continue;
            posted.data.release();
            on_result(std::move(result), static_cast<int32_t>(posted.lparam));
        }
        return 0;
    } catch (...) {
        replay::log_exception("Filter::message_handler", &log_);
    }
    return MailItemsProcessor::message_handler(window, message, wparam, lparam);
}

void Filter::process_mail_item(const com::ptr<IDispatch>& item)
{
    int32_t id = 0;
    try {
        if (!com::query<IDispatch>(item, outlook_api::IID_MailItem)) return;
        // Ids start at 1, so 0 in the catch block means that nothing was stored. The item is
        // stored before the task is queued because on_result() looks it up by this id.
        id = ++task_counter_;
        pending_tasks_[id] = item;
        background_worker_win_msg::task_ptr task(new Task(handle(), id, item.get(), classify_, scanner_));
        worker_.queue_task(task);
    } catch (...) {
        replay::log_exception("Filter::process_mail_item", &log_);
        if (id) pending_tasks_.erase(id);
    }
}

LRESULT Filter::on_result(std::unique_ptr<scan_result> result, int32_t task_id)
{
    try {
        const bool infected = !result->infected_numbers.empty();
        const int count = static_cast<int>(result->attachment_names.size());
        const std::wstring message_id = util::escape_control_characters_w(result->message_id);
        if (!infected) {
            // A mail with an attachment left unscanned is not reported clean.
            const auto& unscanned = result->unscanned_numbers;
            if (unscanned.empty())
                replay::log_printf_w(log_, 0, L"[OK] %s email has %d attachments.", message_id.c_str(),
                                     count);
            else
                replay::log_printf_w(log_, 3, L"[NOT SCANNED] %s email has %d attachments.",
                                     message_id.c_str(), count);
            // Attachment numbers start at 1 and the names vector at 0. With three names and
            // unscanned holding 2, the heading is [NOT SCANNED], attachments 1 and 3 are logged as
            // Ok and 2 as not scanned.
            for (int n = 1; n <= count; ++n) {
                const std::wstring name = util::escape_control_characters_w(result->attachment_names[n - 1]);
                if (std::find(unscanned.begin(), unscanned.end(), n) != unscanned.end())
                    replay::log_printf_w(log_, 3, L"Attachment %d \"%s\" was not scanned.", n, name.c_str());
                else
                    replay::log_printf_w(log_, 0, L"Attachment %d \"%s\" is Ok.", n, name.c_str());
            }
            pending_tasks_.erase(task_id);
            return 0;
        }
        replay::log_printf_w(log_, 0, L"[INFECTED] %s email has %d attachments.", message_id.c_str(), count);
        auto pending = pending_tasks_.find(task_id);
        if (pending == pending_tasks_.end()) {
            replay::log_printf(log_, 0, "score result ignored - task %d was cancelled",
                               static_cast<int>(task_id));
            return 1;
        }
        // The copy keeps a reference to the item, since erasing the entry drops the map's own.
        // Erasing comes before the steps, so an exception from them leaves no entry behind.
        com::ptr<IDispatch> item = pending->second;
        pending_tasks_.erase(pending);
        act_on_infected_mail(*infected_steps_, item.get(), *result, log_);
    } catch (...) {
        replay::log_exception("score result processing failed", &log_);
    }
    return 0;
}

// Everything execute() needs is copied here and the item pointer is not kept, so the worker thread
// never touches the Outlook object.
Filter::Task::Task(HWND destination, int32_t id, IDispatch* item, bool classify, av::sync_engine& scanner)
    : destination_(destination), id_(id), classify_(classify), scanner_(scanner)
{
    com::call(com::query<IDispatch>(item, outlook_api::IID_MailItem), L"Save");
    SessionManager& session = SessionManager::instance();
    session.collect_attachments(item, attachments_, attachment_names_, unread_numbers_);
    message_id_ = session.message_id(item);
}

std::string Filter::Task::name() const
{
    return classify_ ? "classify" : "rescan";
}

void Filter::Task::execute(replay::log_dispatcher& log, background_worker_win_msg& owner)
{
    auto result = std::make_unique<scan_result>();
    result->message_id = message_id_;
    result->attachment_names = attachment_names_;
    result->unscanned_numbers = unread_numbers_;
    // Declared outside the try block so that the handler knows where the scan stopped. If the
    // second of three attachments throws, next is 1, and the second and third are added to the
    // unscanned numbers; findings made before that stay in the result.
    size_t next = 0;
    try {
        for (; next < attachments_.size(); ++next) {
            const mail_attachment& attachment = attachments_[next];
            av::infection found;
            const auto outcome = scanner_.scan(message_id_ + L"::" + attachment.file_name,
                                               attachment.bytes.data(), attachment.bytes.size(), &found);
            if (outcome == av::sync_engine::outcome::not_scanned) {
                result->unscanned_numbers.push_back(attachment.number);
            } else if (outcome == av::sync_engine::outcome::infected) {
                std::wstring threat = found.name;
                // Without a name the threat is built from the details. "A" and "B" give "A;B;",
                // trimmed to "A;B"; details that are all empty give only semicolons, which become
                // an empty string.
                if (threat.empty()) {
                    for (const auto& detail : found.details) threat += detail + L";";
                    const size_t first = threat.find_first_not_of(L';');
                    const size_t last = threat.find_last_not_of(L';');
                    threat =
                        first == std::wstring::npos ? std::wstring() : threat.substr(first, last - first + 1);
                }
                // These three lists grow together, so one index describes the same attachment in
                // each.
                result->infected_numbers.push_back(attachment.number);
                result->threat_names.push_back(threat);
                result->infected_names.push_back(attachment.file_name);
            }
        }
    } catch (...) {
        replay::log_exception_w(L"score failed on " + util::escape_control_characters_w(message_id_), &log);
        for (; next < attachments_.size(); ++next)
            result->unscanned_numbers.push_back(attachments_[next].number);
    }
    // Unreadable attachments were entered first and failed scans after them, so 3 followed by 1
    // becomes 1, 3.
    std::sort(result->unscanned_numbers.begin(), result->unscanned_numbers.end());
    if (!owner.post_message(destination_, result_message, std::move(result), id_))
        replay::log_write(log, 0, "can't deliver notification, destination window already destroyed");
}
