/*
 * Connects to Outlook's session, listens for new mail and feeds it to the Filter. The constructor
 * prepares the worker, the filter and the session, then subscribes either to the events of the
 * stores or, when no store list can be had, to one general newMail event. Both routes meet in
 * queue_library_message(), which looks the message up again in Outlook's own namespace, and
 * queue_mail_item() logs it and passes it on. release() takes all this down, both from the
 * destructor and from a constructor that fails after creating the window.
 */
#include "OutlookEventsHandler.h"

#include <sstream>

#include "CStoreEvent.h"
#include "Filter.h"
#include "SessionManager.h"
#include "background_worker_win_msg.h"
#include "com/dispatch.h"
#include "com/outlook_api.h"
#include "replay/exception.h"
#include "replay/gui/window_class.h"
#include "replay/log.h"
#include "replay/log/proxy.h"
#include "replay/unicode.h"
#include "util/strings.h"

namespace {

// Both tables are indexed by the numeric value read from the library, so the order of the entries
// matters.
const char* const store_kind_names[] = {
    "skUnknown",       "skPstAnsi", "skPstUnicode", "skPrimaryExchangeMailbox", "skDelegateExchangeMailbox",
    "skPublicFolders", "skBCM"};
const char* const account_type_names[] = {"atPOP3", "atIMAP", "atHTTP", "atExchange",
                                          "atMAPI", "atLDAP", "atOther"};

template <size_t N> std::string name_in(const char* const (&names)[N], int32_t value)
{
    // The sign is tested before the cast, as a negative value would turn into a huge index. Store
    // kind 3 gives "skPrimaryExchangeMailbox", while 9 lies past the seven entries and gives
    // "unknown (9)".
    if (value >= 0 && static_cast<size_t>(value) < N) return names[value];
    return "unknown (" + std::to_string(value) + ")";
}

const replay::gui::window_class& handler_class()
{
    static const replay::gui::window_class registered =
        replay::gui::register_window_class(L"Outlook_OutlookEventsHandler_Addin");
    return registered;
}

// The event's one parameter, as an object.
com::ptr<IDispatch> object_argument(const DISPPARAMS& parameters)
{
    // An event without arguments yields a null pointer. Otherwise the copy holds its own
    // reference, which lasts until the handler call that uses it returns.
    if (parameters.cArgs < 1) return com::ptr<IDispatch>();
    com::variant copy;
    com::check_hresult(VariantCopy(copy.receive(), &parameters.rgvarg[0]));
    return copy.to_dispatch();
}

std::string utf8(const std::wstring& text)
{
    return replay::unicode::to_multibyte(text, CP_UTF8, false);
}

} // namespace

OutlookEventsHandler::OutlookEventsHandler(IDispatch* application, OutlookAddIn* addin)
    : addin_(addin),
      stores_sink_(outlook_api::DIID_RDOStoresEvents, {{outlook_api::dispid_StoreAdd,
                                                        [this](const DISPPARAMS& parameters) {
                                                            on_store_added(object_argument(parameters).get());
                                                        }}}),
      utils_sink_(outlook_api::DIID_IMAPIUtilsEvents,
                  {{outlook_api::dispid_newMail, [this](const DISPPARAMS& parameters) {
                        on_utils_new_mail(object_argument(parameters).get());
                    }}})
{
    application_ = com::query<IDispatch>(application, outlook_api::IID_Application);
    // The worker comes first because the Filter's constructor registers its window with it.
    worker_ = std::make_unique<background_worker_win_msg>();
    filter_ = std::make_unique<Filter>(*worker_, log_, true);
    log_.add_listener(std::make_unique<replay::log::proxy>(replay::get_global_log(), ""));

    session_ = SessionManager::hold();
    SessionManager& session = *session_;
    namespace_ =
        com::query<IDispatch>(com::call(application_, L"GetNamespace", {com::variant(L"MAPI")}).to_dispatch(),
                              outlook_api::IID_NameSpace);
    session.set_namespace(namespace_);
    const int32_t version = outlook_version();
    session.set_outlook_version(version);
    // Versions 0 to 9 log on through the session, later ones hand over Outlook's own MAPI session
    // object. The cast makes a negative version a very large number, so it takes the second way.
    if (static_cast<uint32_t>(version) <= 9)
        session.logon();
    else
        session.set_mapi_object(
            com::get(com::get(application_, L"Session").to_dispatch(), L"MAPIOBJECT").to_unknown());
    log_session_info();

    create_window(handler_class(), nullptr, 0);
    try {
        // The fallback below is for a store list that is null or cannot be obtained.
        // advise_on_Stores_events() catches its own exceptions, so trouble with a single store
        // does not lead there.
        try {
            com::ptr<IDispatch> stores = session.stores();
            if (!stores) throw replay::exception("can't get RDOStores");
            replay::log_write(log_, 0, "Advising on Stores events");
            advise_on_Stores_events(stores);
        } catch (...) {
            replay::log_write(log_, 0, "Advising on IMAPIUtilsEvents newMail event");
            com::check_hresult(utils_sink_.advise(session.mapi_utils().get()));
        }
        worker_->register_window(handle());
    } catch (...) {
        // The destructor does not run when a constructor throws, so the window, the worker and the
        // subscriptions are taken down here.
        release();
        throw;
    }
    replay::log_write(log_, 0, "OutlookEventsHandler object created");
}

OutlookEventsHandler::~OutlookEventsHandler()
{
    release();
}

// Expects worker_ to exist, which holds for both callers. The worker is stopped first, then the
// event sources are disconnected, and the window goes last. The session may be null, so it is
// tested before its utilities are asked for.
void OutlookEventsHandler::release() noexcept
{
    // Each step on its own, so one failure leaves no window or subscription behind.
    auto step = [this](auto body) {
        try {
            body();
        } catch (...) {
            replay::log_exception("OutlookEventsHandler::~OutlookEventsHandler", &log_);
        }
    };
    step([this] {
        worker_->unregister_window(handle());
        worker_->stop();
    });
    step([this] {
        for (auto& store_event : store_events_) store_event->unadvise();
        stores_sink_.unadvise();
        utils_sink_.unadvise();
    });
    step([this] {
        com::ptr<IDispatch> utils = session_ ? session_->mapi_utils() : com::ptr<IDispatch>();
        if (utils) com::call(utils, L"Cleanup");
    });
    step([this] { destroy_window(); });
}

int32_t OutlookEventsHandler::outlook_version() const
{
    std::wistringstream version(com::get(application_, L"Version").to_string());
    int32_t major = 0;
    version >> major;
    return major;
}

void OutlookEventsHandler::log_session_info()
{
    // The data is only for the log, so a failure to read it must not stop the handler's
    // construction.
    try {
        replay::log_printf(log_, 0, "outlook version: %s",
                           utf8(com::get(application_, L"Version").to_string()).c_str());
        std::wstring profile;
        session_->current_profile(profile);
        replay::log_printf(log_, 0, "current profile: %s", utf8(profile).c_str());
    } catch (...) {
        replay::log_exception("failed to log session info", &log_);
    }
}

void OutlookEventsHandler::advise_on_Stores_events(const com::ptr<IDispatch>& stores)
{
    try {
        const int32_t count = com::get(stores, L"Count").to_int();
        // The collection counts from 1, so three stores are items 1, 2 and 3. Each has its own try
        // block, so a store that cannot be opened is logged and the loop goes on.
        for (int32_t i = 1; i <= count; ++i) {
            try {
                com::ptr<IDispatch> store = com::get(stores, L"Item", {com::variant(i)}).to_dispatch();
                replay::log_printf(log_, 0, "Advising on OnNewMail event for Store: \"(%s)\"",
                                   utf8(com::get(store, L"Name").to_string()).c_str());
                CStoreEvent::advise_OnNewMail_event(*this, store);
            } catch (...) {
                replay::log_exception("Can't access to Store: \"(" + std::to_string(i) +
                                          ")\" to advise on OnNewMail event",
                                      &log_);
            }
        }
        // Must follow the loop, because imap_store_skipped_ is set while the stores are visited.
        // Only both conditions together leave StoreAdd out: version 11 without a skipped IMAP
        // store subscribes, and so does version 12 with one.
        if (!(outlook_version() == 11 && imap_store_skipped_)) {
            replay::log_write(log_, 0, "Advising on StoreAdd event");
            stores_sink_.advise(stores.get());
        }
    } catch (...) {
        replay::log_exception("OutlookEventsHandler::advise_on_Stores_events", &log_);
    }
}

void OutlookEventsHandler::on_store_added(IDispatch* store)
{
    try {
        com::ptr<IDispatch> added = com::query<IDispatch>(store, outlook_api::IID_RDOStore);
        const int32_t kind = com::get(added, L"StoreKind").to_int();
        // Lets in skUnknown, skPstAnsi and skPstUnicode (0 to 2); an added store of kind 3 is
        // ignored. The loop at startup has no such limit and passes on stores of every kind.
        if (kind <= 2) CStoreEvent::advise_OnNewMail_event(*this, added);
    } catch (...) {
        replay::log_exception("OutlookEventsHandler::on_store_added", &log_);
    }
}

void OutlookEventsHandler::on_store_new_mail(IDispatch* message)
{
    queue_library_message(message, outlook_api::IID_RDOMail, "failed to obtain Redemption RDOMail interface");
}

void OutlookEventsHandler::on_utils_new_mail(IDispatch* message)
{
    queue_library_message(message, outlook_api::IID_SafeMailItem,
                          "failed to obtain Redemption mail item interface");
}

// Serves both event routes, which differ in the interface they ask for and in the text logged when
// it is absent. Exceptions stop here, so one bad message does not disturb the event source.
void OutlookEventsHandler::queue_library_message(IDispatch* message, const IID& iid, const char* missing)
{
    try {
        com::ptr<IDispatch> mail = com::query<IDispatch>(message, iid);
        if (!mail) {
            replay::log_write(log_, 0, missing);
            return;
        }
        const std::wstring entry_id = com::get(mail, L"EntryID").to_string();
        // The event delivers the library's object, but the Filter works on Outlook's, so the entry
        // ID is used to fetch the same mail from the namespace.
        queue_mail_item(com::call(namespace_, L"GetItemFromID", {com::variant(entry_id)}).to_dispatch());
    } catch (...) {
        replay::log_exception("new mail processing failed", &log_);
    }
}

void OutlookEventsHandler::queue_mail_item(const com::ptr<IDispatch>& item)
{
    if (!item) {
        replay::log_write(log_, 0, "failed to obtain Outlook mail item interface");
        return;
    }
    com::ptr<IDispatch> mail = com::query<IDispatch>(item, outlook_api::IID_MailItem);
    com::ptr<IDispatch> folder =
        com::query<IDispatch>(com::get(mail, L"Parent").to_dispatch(), outlook_api::IID_MAPIFolder);
    const std::wstring folder_name = com::get(folder, L"Name").to_string();
    const std::wstring subject = com::get(mail, L"Subject").to_string();
    const std::wstring id = session_->message_id(mail.get());
    // The mail's texts, shown on one line of the log.
    replay::log_printf_w(log_, 0, L"New email %s, subject: \"%s\" in folder %s",
                         util::escape_control_characters_w(id).c_str(),
                         util::escape_control_characters_w(subject).c_str(),
                         util::escape_control_characters_w(folder_name).c_str());
    // Comes last, so an exception while reading the folder, subject or ID leaves the mail out of
    // the queue. The item is only queued here; scanning starts from a later timer tick, after the
    // event has returned.
    filter_->add_items({item});
}

std::string OutlookEventsHandler::store_kind_name(int32_t kind)
{
    return name_in(store_kind_names, kind);
}

std::string OutlookEventsHandler::account_type_name(int32_t type)
{
    return name_in(account_type_names, type);
}
