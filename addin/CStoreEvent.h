#pragma once
// The new-mail subscription of one watched store of the security library.
#include <objbase.h>

#include <string>

#include "com/event_sink.h"
#include "com/ptr.h"

class OutlookEventsHandler;

class CStoreEvent {
public:
    CStoreEvent(const com::ptr<IDispatch>& store, OutlookEventsHandler& handler);

    // Watches the store unless it belongs to an IMAP account; logs what it found.
    static void advise_OnNewMail_event(OutlookEventsHandler& handler, const com::ptr<IDispatch>& store);

    void on_new_mail(const std::wstring& entry_id);
    void unadvise() { sink_.unadvise(); }

private:
    com::ptr<IDispatch> store_;
    OutlookEventsHandler& handler_;
    com::event_sink sink_;
};
