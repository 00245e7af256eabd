// The security library's side of the object model.
#include <map>
#include <set>

#include "com/outlook_api.h"
#include "objects.h"

namespace outlook_host {
namespace {

// Members answer MAPI_E_NOT_INITIALIZED when the session is not connected or the safe item has no
// mail, and MAPI_E_NOT_FOUND when a position or an entry id no longer leads to anything.
const HRESULT MAPI_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80040605);
const HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111);
const HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010F);

// The first argument of a call, or null when there is none, so that members can pass it to the
// conversion helpers without checking the count. Property puts take the new value from the back of
// the list instead.
const VARIANT* first(const automation_object::arguments& values)
{
    return values.empty() ? nullptr : values[0];
}

// The live event sources, so that what happens in the store reaches their sinks.
struct event_sources {
    // Plain pointers that own nothing: each object enters itself in its constructor and must take
    // itself out in its destructor, or an event would be fired at a dead object.
    std::set<automation_object*> store_collections;
    std::set<automation_object*> utilities;
    // These are references, so a store object, once made, stays alive along with the sinks
    // connected to it even when the caller has released it.
    std::map<size_t, IDispatchPtr> stores; // one library store object per store
};

event_sources& sources()
{
    static event_sources live;
    return live;
}

// The account type is copied when the object is made. The object keeps no link to the store, so a
// later change of the store's account type shows only in a newly fetched account.
class account_object : public automation_object {
public:
    explicit account_object(const store_data& store)
        : automation_object(L"RDOAccount", L"[" + store.name + L"]", {})
    {
        const long type = store.account_type;
        add_member(L"AccountType", [type](const arguments&, WORD, VARIANT* result) {
            set_int(result, type);
            return S_OK;
        });
    }
};

// A recipient's address entry: a copy of its values, which outlives the recipient (the
// add-in keeps the entries across an import that drops the recipients).
class address_entry_object : public automation_object {
public:
    address_entry_object(const std::wstring& kind, const recipient_data& recipient)
        : automation_object(kind, L"[" + recipient.name + L"]", {}), recipient_(recipient)
    {
        add_member(L"Name", [this](const arguments&, WORD, VARIANT* result) {
            set_text(result, recipient_.name);
            return S_OK;
        });
        add_member(L"Address", [this](const arguments&, WORD, VARIANT* result) {
            set_text(result, recipient_.address);
            return S_OK;
        });
        add_member(L"Type", [this](const arguments&, WORD, VARIANT* result) {
            set_text(result, recipient_.address_type);
            return S_OK;
        });
    }
    const recipient_data& recipient() const { return recipient_; }

private:
    recipient_data recipient_;
};

// The library's recipients of a mail, as its own message has them ("RDO") or as a safe
// mail item has them ("Safe"): one recipient of the mail by position.
class recipient_object : public automation_object {
public:
    // The label is read from the recipient at index before any check, so the caller must pass a
    // valid position. After that the object holds only the mail and the position, and the mail
    // must outlive it.
    recipient_object(const std::wstring& family, mail_data& mail, size_t index)
        : automation_object(family + L"Recipient", L"[" + mail.recipients[index].name + L"]", {})
    {
        const std::wstring entry_kind = family == L"RDO" ? L"RDOAddressEntry" : L"AddressEntry";
        // Looks the recipient up anew on each call. When the first of three recipients is removed,
        // an object made for index 1 answers for the former third one, and an object for index 2
        // raises MAPI_E_NOT_FOUND. The error is thrown as a _com_error, so the members below need
        // no check of their own.
        auto at = [&mail, index]() -> recipient_data& {
            if (index >= mail.recipients.size()) _com_issue_error(MAPI_E_NOT_FOUND);
            return mail.recipients[index];
        };
        add_member(L"Name", [at](const arguments&, WORD, VARIANT* result) {
            set_text(result, at().name);
            return S_OK;
        });
        add_member(L"Address", [at](const arguments&, WORD, VARIANT* result) {
            set_text(result, at().address);
            return S_OK;
        });
        // One member serves both directions: the flags tell a put from a get. A put writes
        // straight into the mail and reports the change, which redraws the host's list.
        add_member(L"Type", [at](const arguments& values, WORD flags, VARIANT* result) {
            if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
                at().type = int_argument(values.empty() ? nullptr : values.back());
                the_store().changed();
                return S_OK;
            }
            set_int(result, at().type);
            return S_OK;
        });
        // The entry gets a copy of the recipient as it is now; later changes to the recipient do
        // not reach it.
        add_member(L"AddressEntry", [at, entry_kind](const arguments&, WORD, VARIANT* result) {
            IDispatchPtr entry = make_object<address_entry_object>(entry_kind, at());
            set_object(result, entry);
            return S_OK;
        });
        // Succeeds for any recipient that still exists: it sets the flag and answers true without
        // looking the name up anywhere.
        add_member(L"Resolve", [at](const arguments&, WORD, VARIANT* result) {
            at().resolved = true;
            VariantClear(result);
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_TRUE;
            return S_OK;
        });
    }
};

// The recipient list of one mail, read live from the mail. The family sets the kind names and also
// the members: "RDO" has Add and Clear, any other family has Remove and AddEx.
class recipients_object : public automation_object {
public:
    recipients_object(const std::wstring& family, mail_data& mail)
        : automation_object(family + L"Recipients", L"[" + mail.message_id + L"]", {})
    {
        add_member(L"Count", [&mail](const arguments&, WORD, VARIANT* result) {
            set_int(result, static_cast<long>(mail.recipients.size()));
            return S_OK;
        });
        add_member(L"Item", [&mail, family](const arguments& values, WORD, VARIANT* result) {
            const long number = int_argument(first(values));
            // Numbers start at 1: number 1 is index 0, while 0 and Count + 1 are refused. The test
            // for values below 1 must come first, since the cast would turn a negative number into
            // a huge one.
            if (number < 1 || static_cast<size_t>(number) > mail.recipients.size()) return E_INVALIDARG;
            IDispatchPtr recipient =
                make_object<recipient_object>(family, mail, static_cast<size_t>(number - 1));
            set_object(result, recipient);
            return S_OK;
        });
        // The common end of Add and AddEx: appends the recipient, reports the change and returns
        // an object for the last position. Appending may move the vector's elements, so recipient
        // objects keep a position and not a pointer. The lambdas below copy this one, because it
        // is a local of the constructor.
        auto added = [&mail, family](recipient_data recipient, VARIANT* result) {
            mail.recipients.push_back(std::move(recipient));
            the_store().changed();
            IDispatchPtr made = make_object<recipient_object>(family, mail, mail.recipients.size() - 1);
            set_object(result, made);
            return S_OK;
        };
        if (family == L"RDO") {
            // Add(name or address entry): a new recipient of type "to".
            add_member(L"Add", [added](const arguments& values, WORD, VARIANT* result) {
                const VARIANT* value = first(values);
                recipient_data recipient;
                if (value && (value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN)) {
                    // Only an address entry made by this host is accepted, since its stored copy
                    // is what gets added; any other object is refused.
                    auto* entry = dynamic_cast<address_entry_object*>(host_object(object_argument(value)));
                    if (!entry) return E_INVALIDARG;
                    recipient = entry->recipient();
                    // The entry still carries the type and the resolved flag of the recipient it
                    // was taken from. Both are reset, so an entry from a cc recipient comes in as
                    // "to" and has to be resolved again.
                    recipient.type = 1;
                    recipient.resolved = false;
                } else {
                    // Plain text serves as both name and address.
                    recipient.name = recipient.address = text_argument(value);
                }
                return added(std::move(recipient), result);
            });
            add_member(L"Clear", [&mail](const arguments&, WORD, VARIANT*) {
                mail.recipients.clear();
                the_store().changed();
                return S_OK;
            });
        } else {
            add_member(L"Remove", [&mail](const arguments& values, WORD, VARIANT*) {
                const long number = int_argument(first(values));
                if (number < 1 || static_cast<size_t>(number) > mail.recipients.size()) return E_INVALIDARG;
                // The recipients behind the erased one move up by one, so a caller that removes
                // them all in a loop must go from the last to the first or keep removing number 1.
                mail.recipients.erase(mail.recipients.begin() + (number - 1));
                the_store().changed();
                return S_OK;
            });
            // AddEx(name, address, address type, type)
            add_member(L"AddEx", [added](const arguments& values, WORD, VARIANT* result) {
                // Checked before any value is read, because values[3] is used below.
                if (values.size() < 4) return DISP_E_BADPARAMCOUNT;
                recipient_data recipient;
                recipient.name = text_argument(values[0]);
                recipient.address = text_argument(values[1]);
                recipient.address_type = text_argument(values[2]);
                recipient.type = int_argument(values[3]);
                return added(std::move(recipient), result);
            });
        }
    }
};

// The library's view of a mail. It refers to the store's mail_data without copying it, so it shows
// later changes, and the mail must outlive it.
class rdo_mail_object : public automation_object {
public:
    explicit rdo_mail_object(mail_data& mail)
        : automation_object(L"RDOMail", L"[" + mail.message_id + L"]", {outlook_api::IID_RDOMail})
    {
        add_member(L"EntryID", [&mail](const arguments&, WORD, VARIANT* result) {
            set_text(result, mail.entry_id);
            return S_OK;
        });
        add_member(L"Subject", [&mail](const arguments&, WORD, VARIANT* result) {
            set_text(result, mail.subject);
            return S_OK;
        });
        add_member(L"Recipients", [&mail](const arguments&, WORD, VARIANT* result) {
            IDispatchPtr list = make_object<recipients_object>(L"RDO", mail);
            set_object(result, list);
            return S_OK;
        });
        // Nothing is left to write: edits through Recipients have already changed the mail itself.
        // The count in the "Saved" column is not raised by this call.
        add_member(L"Save", [](const arguments&, WORD, VARIANT*) { return S_OK; });
    }
};

// Holds the store's position and looks the store up on each call, so the index must stay valid for
// the object's life. Objects of this class are made by store_for(), which keeps one for each
// store.
class store_object : public automation_object {
public:
    explicit store_object(size_t index)
        : automation_object(L"RDOStore", L"[" + the_store().stores()[index].name + L"]",
                            {outlook_api::IID_RDOStore})
    {
        add_event_source(outlook_api::DIID_RDOStoreEvents, L"RDOStoreEvents");
        add_member(L"Name", [index](const arguments&, WORD, VARIANT* result) {
            set_text(result, the_store().stores()[index].name);
            return S_OK;
        });
        add_member(L"StoreKind", [index](const arguments&, WORD, VARIANT* result) {
            set_int(result, the_store().stores()[index].kind);
            return S_OK;
        });
        add_member(L"StoreAccount", [index](const arguments&, WORD, VARIANT* result) {
            const store_data& store = the_store().stores()[index];
            IDispatchPtr account;
            // A store without an account answers with a null object and success, not with an
            // error.
            if (store.has_account) account = make_object<account_object>(store);
            set_object(result, account);
            return S_OK;
        });
        add_member(L"GetMessageFromID", [index](const arguments& values, WORD, VARIANT* result) {
            mail_data* mail = the_store().find_mail(text_argument(first(values)));
            // The search covers the mails of all stores, so a mail that is found but belongs to
            // another store has to be turned away here.
            if (!mail || mail->store != index) return MAPI_E_NOT_FOUND;
            IDispatchPtr message = make_object<rdo_mail_object>(*mail);
            set_object(result, message);
            return S_OK;
        });
    }
};

// Gives the same object for a store each time. This matters for events: the sink a caller connects
// to the object it got from Item is the one announce_new_mail() reaches. The index access creates
// an empty entry on first use, which is then filled.
IDispatchPtr store_for(size_t index)
{
    IDispatchPtr& store = sources().stores[index];
    if (!store) store = make_object<store_object>(index);
    return store;
}

// The collection behind the session's Stores. It registers itself as an event source, so that
// announce_store_added() can fire StoreAdd on it, and hands out the shared objects of store_for().
class store_collection_object : public automation_object {
public:
    store_collection_object() : automation_object(L"RDOStores", L"", {})
    {
        add_event_source(outlook_api::DIID_RDOStoresEvents, L"RDOStoresEvents");
        sources().store_collections.insert(this);
        add_member(L"Count", [](const arguments&, WORD, VARIANT* result) {
            set_int(result, static_cast<long>(the_store().stores().size()));
            return S_OK;
        });
        add_member(L"Item", [](const arguments& values, WORD, VARIANT* result) {
            const long index = int_argument(first(values));
            if (index < 1 || static_cast<size_t>(index) > the_store().stores().size()) return E_INVALIDARG;
            set_object(result, store_for(static_cast<size_t>(index - 1)));
            return S_OK;
        });
    }
    ~store_collection_object() override { sources().store_collections.erase(this); }
};

// A session counts as connected after either of two steps: MAPIOBJECT is given a MAPI session, or
// Logon succeeds. Until then Stores, ProfileName and GetRDOObjectFromOutlookObject answer
// MAPI_E_NOT_INITIALIZED.
class session_object : public automation_object {
public:
    session_object() : automation_object(L"RDOSession", L"", {})
    {
        add_member(L"MAPIOBJECT", [this](const arguments& values, WORD flags, VARIANT* result) {
            if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
                IUnknownPtr object = object_argument(values.empty() ? nullptr : values.back());
                // An object that is not a MAPI session is refused before anything is stored, so a
                // session set earlier stays in place.
                if (!is_mapi_session(object)) return E_INVALIDARG;
                mapi_object_ = object;
                return S_OK;
            }
            VariantClear(result);
            if (mapi_object_) {
                result->vt = VT_UNKNOWN;
                result->punkVal = mapi_object_.GetInterfacePtr();
                // The result owns a reference of its own, which the caller gives back by clearing
                // it. With no session set the result stays empty and the call still succeeds.
                result->punkVal->AddRef();
            }
            return S_OK;
        });
        add_member(L"Logon", [this](const arguments&, WORD, VARIANT*) {
            // A refused logon leaves the connection as it was: a session already connected through
            // MAPIOBJECT stays connected.
            if (!the_store().logon_succeeds) return MAPI_E_LOGON_FAILED;
            logged_on_ = true;
            return S_OK;
        });
        add_member(L"Stores", [this](const arguments&, WORD, VARIANT* result) {
            if (!connected()) return MAPI_E_NOT_INITIALIZED;
            // Made once and kept, so that repeated reads of Stores give the same collection and a
            // sink connected to it keeps its source for the life of the session.
            if (!stores_) stores_ = make_object<store_collection_object>();
            set_object(result, stores_);
            return S_OK;
        });
        add_member(L"ProfileName", [this](const arguments&, WORD, VARIANT* result) {
            if (!connected()) return MAPI_E_NOT_INITIALIZED;
            set_text(result, the_store().profile);
            return S_OK;
        });
        // The library's own object for an Outlook item (a mail item gives its message).
        add_member(L"GetRDOObjectFromOutlookObject", [this](const arguments& values, WORD, VARIANT* result) {
            if (!connected()) return MAPI_E_NOT_INITIALIZED;
            auto* item = dynamic_cast<item_object*>(host_object(object_argument(first(values))));
            if (!item) return E_INVALIDARG;
            IDispatchPtr message = make_object<rdo_mail_object>(item->mail());
            set_object(result, message);
            return S_OK;
        });
    }

private:
    bool connected() const { return logged_on_ || mapi_object_; }

    IUnknownPtr mapi_object_;
    bool logged_on_ = false;
    IDispatchPtr stores_;
};

class attachment_object : public automation_object {
public:
    // Its position in the mail; after a deletion the later attachments move up, and an
    // object whose position is gone answers MAPI_E_NOT_FOUND.
    attachment_object(mail_data& mail, size_t index)
        : automation_object(L"Attachment", L"[" + mail.attachments[index].file_name + L"]", {})
    {
        // Checks the position on each call, as the recipients' objects do. The constructor's label
        // reads the attachment unchecked, so the index must be valid when the object is made.
        auto at = [&mail, index]() -> attachment_data& {
            if (index >= mail.attachments.size()) _com_issue_error(MAPI_E_NOT_FOUND);
            return mail.attachments[index];
        };
        add_member(L"FileName", [at](const arguments&, WORD, VARIANT* result) {
            set_text(result, at().file_name);
            return S_OK;
        });
        add_member(L"Type", [at](const arguments&, WORD, VARIANT* result) {
            set_int(result, at().type);
            return S_OK;
        });
        add_member(L"AsArray", [at](const arguments&, WORD, VARIANT* result) {
            const std::string& bytes = at().bytes;
            // A one-dimensional byte array with lower bound 0. An attachment without content gives
            // an array of length 0, for which the copy is skipped.
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
            if (!array) return E_OUTOFMEMORY;
            void* data = nullptr;
            SafeArrayAccessData(array, &data);
            if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
            SafeArrayUnaccessData(array);
            VariantClear(result);
            result->vt = VT_ARRAY | VT_UI1;
            // The array now belongs to the result, so it is not destroyed here.
            result->parray = array;
            return S_OK;
        });
        add_member(L"Delete", [&mail, index, at](const arguments&, WORD, VARIANT*) {
            // Called only for its check: it throws when the position is gone, before erase() could
            // be given an iterator past the end.
            at();
            mail.attachments.erase(mail.attachments.begin() + static_cast<std::ptrdiff_t>(index));
            the_store().changed();
            return S_OK;
        });
    }
};

// The attachment list of one mail, numbered from 1. Because deleting moves the later ones up, a
// caller that deletes several should count down: after number 1 of 3 is deleted, the former number
// 2 is number 1.
class attachments_object : public automation_object {
public:
    explicit attachments_object(mail_data& mail)
        : automation_object(L"Attachments", L"[" + mail.message_id + L"]", {})
    {
        add_member(L"Count", [&mail](const arguments&, WORD, VARIANT* result) {
            set_int(result, static_cast<long>(mail.attachments.size()));
            return S_OK;
        });
        add_member(L"Item", [&mail](const arguments& values, WORD, VARIANT* result) {
            const long number = int_argument(first(values));
            if (number < 1 || static_cast<size_t>(number) > mail.attachments.size()) return E_INVALIDARG;
            IDispatchPtr attachment = make_object<attachment_object>(mail, static_cast<size_t>(number - 1));
            set_object(result, attachment);
            return S_OK;
        });
    }
};

// The stream of an Export or Import call in RFC 822 format (a reference the caller
// releases); null when the arguments are not that.
ISequentialStream* rfc822_stream(const automation_object::arguments& values)
{
    IUnknownPtr object = object_argument(first(values));
    // The count is tested before values[1] is read; the order of the conditions matters.
    if (!object || values.size() < 2 || int_argument(values[1]) != outlook_api::export_format_rfc822)
        return nullptr;
    ISequentialStream* stream = nullptr;
    // QueryInterface adds the reference that the caller has to release.
    if (FAILED(object->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream))))
        return nullptr;
    return stream;
}

// A wrapper that is bound to a mail either at construction, as for the newMail event, or later by
// setting Item. Until then its mail members answer MAPI_E_NOT_INITIALIZED. Setting Item again
// moves the wrapper to another mail.
class safe_mail_item_object : public automation_object {
public:
    explicit safe_mail_item_object(mail_data* bound = nullptr)
        : automation_object(L"SafeMailItem", bound ? L"[" + bound->message_id + L"]" : L"",
                            {outlook_api::IID_SafeMailItem, outlook_api::IID_ImportExport}),
          mail_(bound)
    {
        add_member(L"Item", [this](const arguments& values, WORD flags, VARIANT* result) {
            if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
                IUnknownPtr object = object_argument(values.empty() ? nullptr : values.back());
                auto* item = dynamic_cast<item_object*>(host_object(object));
                if (!item) return E_INVALIDARG;
                // Points at the mail behind the Outlook item and keeps no reference to the item
                // itself, which the caller may release.
                mail_ = &item->mail();
                return S_OK;
            }
            if (!mail_) return MAPI_E_NOT_INITIALIZED;
            IDispatchPtr item = make_object<item_object>(*mail_);
            set_object(result, item);
            return S_OK;
        });
        add_member(L"EntryID", [this](const arguments&, WORD, VARIANT* result) {
            if (!mail_) return MAPI_E_NOT_INITIALIZED;
            set_text(result, mail_->entry_id);
            return S_OK;
        });
        add_member(L"Attachments", [this](const arguments&, WORD, VARIANT* result) {
            if (!mail_) return MAPI_E_NOT_INITIALIZED;
            IDispatchPtr list = make_object<attachments_object>(*mail_);
            set_object(result, list);
            return S_OK;
        });
        add_member(L"Recipients", [this](const arguments&, WORD, VARIANT* result) {
            if (!mail_) return MAPI_E_NOT_INITIALIZED;
            IDispatchPtr list = make_object<recipients_object>(L"Safe", *mail_);
            set_object(result, list);
            return S_OK;
        });
        // Two property tags have a value here. For any other tag the call succeeds and leaves the
        // result as it came in.
        add_member(L"Fields", [this](const arguments& values, WORD, VARIANT* result) {
            if (!mail_) return MAPI_E_NOT_INITIALIZED;
            const long tag = int_argument(first(values));
            if (tag == outlook_api::PR_INTERNET_MESSAGE_ID)
                set_text(result, mail_->message_id);
            else if (tag == outlook_api::PR_TRANSPORT_MESSAGE_HEADERS)
                set_text(result, mail_->transport_headers);
            return S_OK;
        });
        add_member(L"Export", [this](const arguments& values, WORD, VARIANT*) {
            if (!mail_) return MAPI_E_NOT_INITIALIZED;
            ISequentialStream* stream = rfc822_stream(values);
            if (!stream) return E_INVALIDARG;
            const std::string text = mail_store::mime_text(*mail_);
            ULONG written = 0;
            // The result is kept while the stream is released, so that a failed write still
            // reaches the caller.
            HRESULT hr = stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
            stream->Release();
            return hr;
        });
        // The stream's bytes, from where it stands to its end, become the mail's MIME text.
        // Like the library's, the import loses the mail's recipients.
        add_member(L"Import", [this](const arguments& values, WORD, VARIANT*) {
            if (!mail_) return MAPI_E_NOT_INITIALIZED;
            ISequentialStream* stream = rfc822_stream(values);
            if (!stream) return E_INVALIDARG;
            std::string text;
            char buffer[65536];
            ULONG read = 0;
            HRESULT hr = S_OK;
            // Reads full buffers until one comes back short. 150,000 bytes take reads of 65,536,
            // 65,536 and 18,928; exactly 131,072 bytes take a third read that returns 0.
            do {
                hr = stream->Read(buffer, sizeof buffer, &read);
                if (SUCCEEDED(hr)) text.append(buffer, read);
            } while (SUCCEEDED(hr) && read == sizeof buffer);
            stream->Release();
            // The text is collected first and the mail is changed only below, so a failed read
            // leaves its MIME text and recipients untouched.
            if (FAILED(hr)) return hr;
            mail_->mime = std::move(text);
            mail_->recipients.clear();
            the_store().changed();
            return S_OK;
        });
    }

private:
    // Null until bound, and not owned: the mail belongs to the store and must outlive this object.
    mail_data* mail_;
};

// The source of the newMail event. It is in the set of live sources from construction to
// destruction, and announce_new_mail() fires on each object in that set.
class utilities_object : public automation_object {
public:
    utilities_object() : automation_object(L"MAPIUtils", L"", {})
    {
        add_event_source(outlook_api::DIID_IMAPIUtilsEvents, L"IMAPIUtilsEvents");
        sources().utilities.insert(this);
        add_member(L"ProfileName", [](const arguments&, WORD, VARIANT* result) {
            set_text(result, the_store().profile);
            return S_OK;
        });
        add_member(L"Cleanup", [](const arguments&, WORD, VARIANT*) { return S_OK; });
    }
    ~utilities_object() override { sources().utilities.erase(this); }
};

// Fires an event whose single argument is an object. The VARIANT only borrows the pointer, with no
// AddRef and no VariantClear, so the caller must hold its reference until the call returns.
void fire_object(automation_object* source, const IID& events, DISPID id, const wchar_t* name,
                 IDispatch* argument)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = argument;
    source->fire(events, id, name, value);
}

} // namespace

// Makes the object for a ProgID, compared without regard to case. An unknown ProgID gives a null
// pointer, which the caller has to check. A safe mail item made here is not bound to a mail yet.
IDispatchPtr make_library_object(const std::wstring& progid)
{
    if (_wcsicmp(progid.c_str(), outlook_api::progid_MAPIUtils) == 0) return make_object<utilities_object>();
    if (_wcsicmp(progid.c_str(), outlook_api::progid_RDOSession) == 0) return make_object<session_object>();
    if (_wcsicmp(progid.c_str(), outlook_api::progid_SafeMailItem) == 0)
        return make_object<safe_mail_item_object>();
    return IDispatchPtr();
}

// Tells the add-in about a mail in two ways: first OnNewMail with the entry id on the mail's store
// object, then newMail with a bound safe mail item on each utilities object. The handlers run
// inside this call.
void announce_new_mail(mail_data& mail)
{
    mail.announced = true;
    // Uses find() because the index operator would add an empty entry. If nobody has fetched the
    // store's object, no sink can be connected to it and the event is skipped.
    auto found = sources().stores.find(mail.store);
    if (found != sources().stores.end()) {
        _variant_t entry(mail.entry_id.c_str());
        host_object(found->second)
            ->fire(outlook_api::DIID_RDOStoreEvents, outlook_api::dispid_OnNewMail, L"OnNewMail", entry);
    }
    // The loop runs over a copy, because a handler may create or release utilities objects, and
    // that changes the live set.
    const std::set<automation_object*> utilities = sources().utilities;
    for (automation_object* utility : utilities) {
        // Each source gets a wrapper of its own, so a handler that binds its item to another mail
        // does not affect the next one. The local reference keeps the wrapper alive during the
        // event.
        IDispatchPtr message = make_object<safe_mail_item_object>(&mail);
        fire_object(utility, outlook_api::DIID_IMAPIUtilsEvents, outlook_api::dispid_newMail, L"newMail",
                    message);
    }
}

// The store must already be in the store list, because store_for() may have to make its object and
// reads the name at that index. All collections pass on the same object, which later Item calls
// return too.
void announce_store_added(size_t store)
{
    const std::set<automation_object*> collections = sources().store_collections;
    for (automation_object* collection : collections)
        fire_object(collection, outlook_api::DIID_RDOStoresEvents, outlook_api::dispid_StoreAdd, L"StoreAdd",
                    store_for(store));
}

} // namespace outlook_host
