#pragma once
// Connects the add-in to Outlook's mail stores on one connection: finds Outlook's
// application and MAPI namespace, prepares the session manager, and subscribes to new
// mail per store (CStoreEvent, plus stores added later) or, when the library's stores
// cannot be had, to the library's MAPI-utilities new-mail event. Each new mail item is
// queued in the filter, which the handler owns with the worker that scans. Stores of IMAP
// accounts are never watched. Everything runs on Outlook's main thread.
#include <objbase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/event_sink.h"
#include "com/ptr.h"
#include "replay/gui/window.h"
#include "replay/log_dispatcher.h"

class CStoreEvent;
class Filter;
class OutlookAddIn;
class SessionManager;
class background_worker_win_msg;

class OutlookEventsHandler : public replay::gui::window {
public:
    // Throws when Outlook's objects, MAPI, the engine or the event subscription fail.
    OutlookEventsHandler(IDispatch* application, OutlookAddIn* addin);
    ~OutlookEventsHandler() override;

    // The application's Version as a leading integer ("11.0..." gives 11).
    int32_t outlook_version() const;
    void log_session_info();

    void advise_on_Stores_events(const com::ptr<IDispatch>& stores);
    void on_store_added(IDispatch* store);
    void on_utils_new_mail(IDispatch* message);
    // The library's message (RDOMail) of a new mail in a store.
    void on_store_new_mail(IDispatch* message);
    void queue_mail_item(const com::ptr<IDispatch>& item);

    replay::log_dispatcher& log() { return log_; }
    void mark_imap_store_skipped() { imap_store_skipped_ = true; }
    void add_store_event(const std::shared_ptr<CStoreEvent>& store_event)
    {
        store_events_.push_back(store_event);
    }

    // Names of the library's store kinds and account types for the log.
    static std::string store_kind_name(int32_t kind);
    static std::string account_type_name(int32_t type);

private:
    // Steps of the destructor, also run when construction fails half-way.
    void release() noexcept;
    // A new message of the library: its Outlook item (by entry id) is queued when the message
    // has the interface, else `missing` is logged.
    void queue_library_message(IDispatch* message, const IID& iid, const char* missing);

    std::vector<std::shared_ptr<CStoreEvent>> store_events_;
    OutlookAddIn* addin_; // not owned
    replay::log_dispatcher log_;
    // Held for the connection's life; released after the filter, the worker, the namespace
    // and the application, and destroyed with the last connection that holds it.
    std::shared_ptr<SessionManager> session_;
    com::ptr<IDispatch> application_;
    com::ptr<IDispatch> namespace_;
    std::unique_ptr<background_worker_win_msg> worker_;
    std::unique_ptr<Filter> filter_;
    com::event_sink stores_sink_;
    com::event_sink utils_sink_;
    bool imap_store_skipped_ = false;
};
