/*
 * Subscribes to the new-mail event of one store and passes each announced message to the handler.
 * advise_OnNewMail_event() skips IMAP stores, hands the new object to the handler and only then
 * connects its sink. When the event fires, the sink's lambda turns the argument into an entry ID,
 * on_new_mail() fetches that message from the store, and the handler takes it from there.
 */
#include "CStoreEvent.h"

#include <memory>

#include "OutlookEventsHandler.h"
#include "com/dispatch.h"
#include "com/outlook_api.h"
#include "replay/log.h"

namespace {

// The event's one parameter, as text.
std::wstring text_argument(const DISPPARAMS& parameters)
{
    if (parameters.cArgs < 1) return std::wstring();
    com::variant copy;
    com::check_hresult(VariantCopy(copy.receive(), &parameters.rgvarg[0]));
    return copy.to_string();
}

} // namespace

CStoreEvent::CStoreEvent(const com::ptr<IDispatch>& store, OutlookEventsHandler& handler)
    : store_(store), handler_(handler),
      sink_(outlook_api::DIID_RDOStoreEvents,
            {{outlook_api::dispid_OnNewMail, [this](const DISPPARAMS& parameters) {
                  // An exception from reading the argument or fetching the message ends here as a
                  // log entry and does not travel back into the sink.
                  try {
                      on_new_mail(text_argument(parameters));
                  } catch (...) {
                      replay::log_exception("new mail processing failed", &handler_.log());
                  }
              }}})
{}

void CStoreEvent::advise_OnNewMail_event(OutlookEventsHandler& handler, const com::ptr<IDispatch>& store)
{
    replay::log_dispatcher& log = handler.log();
    com::ptr<IDispatch> account = com::get(store, L"StoreAccount").to_dispatch();
    // Used when the store has no account: 6 is the last index of the handler's account type names,
    // so the log shows "atOther".
    int32_t type = 6;
    if (account) {
        type = com::get(account, L"AccountType").to_int();
        if (type == outlook_api::account_type_imap) {
            replay::log_write(log, 0, "Store belong to IMAP account, skipped.");
            // The handler reads this mark after its loop over the stores, when it decides whether
            // to subscribe to StoreAdd.
            handler.mark_imap_store_skipped();
            return;
        }
    } else {
        replay::log_write(log, 0, "Store has no account.");
    }
    const int32_t kind = com::get(store, L"StoreKind").to_int();
    replay::log_printf(log, 0, "Store kind: %s, account type: %s",
                       OutlookEventsHandler::store_kind_name(kind).c_str(),
                       OutlookEventsHandler::account_type_name(type).c_str());
    auto store_event = std::make_shared<CStoreEvent>(store, handler);
    handler.add_store_event(store_event);
    if (FAILED(store_event->sink_.advise(store.get())))
        replay::log_write(log, 3,
                          "CStoreEvent::advise_OnNewMail_event() ERROR: OnNewMailEvents::DispEventAdvise");
}

void CStoreEvent::on_new_mail(const std::wstring& entry_id)
{
    com::ptr<IDispatch> message =
        com::call(store_, L"GetMessageFromID", {com::variant(entry_id)}).to_dispatch();
    handler_.on_store_new_mail(message.get());
}
