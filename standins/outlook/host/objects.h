#pragma once
// The objects the host plays. Outlook's: Application, NameSpace, MailItem (a meeting
// request is an item without the MailItem interface), MAPIFolder and the session's MAPI
// object. The security library's: RDOSession, RDOStores, RDOStore, RDOAccount, RDOMail,
// MAPIUtils, SafeMailItem (with its import-export interface), its Attachments and
// Attachment. The library's objects reach the store only through what the add-in hands
// them (the MAPI object, an Outlook item) or, where the library logs on by itself or
// watches the profile as a whole (Logon, MAPIUtils), through the host's store.
#include <string>

#include "automation_object.h"
#include "mail_store.h"

namespace outlook_host {

class item_object : public automation_object {
public:
    item_object(mail_data& mail);
    mail_data& mail() const { return mail_; }

private:
    mail_data& mail_;
};

// Outlook's application object, the one the add-in is connected to.
IDispatchPtr make_application();
// Whether the object is the MAPI object of Outlook's session.
bool is_mapi_session(IUnknown* object);
// A library object by its ProgID ("KSOLTOOL.KSMAPIUtils", ...); empty when unknown.
IDispatchPtr make_library_object(const std::wstring& progid);

// A mail has arrived in its store: OnNewMail to the store's watchers, newMail to every
// MAPIUtils object.
void announce_new_mail(mail_data& mail);
// A store was added: StoreAdd to every store collection.
void announce_store_added(size_t store);

} // namespace outlook_host
