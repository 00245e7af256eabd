// The security library's side of the object model.
#include <map>
#include <set>

#include "com/outlook_api.h"
#include "objects.h"

namespace outlook_host {
namespace {

const HRESULT MAPI_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80040605);
const HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111);
const HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010F);

const VARIANT* first(const automation_object::arguments& values)
{
    return values.empty() ? nullptr : values[0];
}

// The live event sources, so that what happens in the store reaches their sinks.
struct event_sources {
    std::set<automation_object*> store_collections;
    std::set<automation_object*> utilities;
    std::map<size_t, IDispatchPtr> stores; // one library store object per store
};

event_sources& sources()
{
    static event_sources live;
    return live;
}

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
    }
};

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
            if (store.has_account) account = make_object<account_object>(store);
            set_object(result, account);
            return S_OK;
        });
        add_member(L"GetMessageFromID", [index](const arguments& values, WORD, VARIANT* result) {
            mail_data* mail = the_store().find_mail(text_argument(first(values)));
            if (!mail || mail->store != index) return MAPI_E_NOT_FOUND;
            IDispatchPtr message = make_object<rdo_mail_object>(*mail);
            set_object(result, message);
            return S_OK;
        });
    }
};

IDispatchPtr store_for(size_t index)
{
    IDispatchPtr& store = sources().stores[index];
    if (!store) store = make_object<store_object>(index);
    return store;
}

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

class session_object : public automation_object {
public:
    session_object() : automation_object(L"RDOSession", L"", {})
    {
        add_member(L"MAPIOBJECT", [this](const arguments& values, WORD flags, VARIANT* result) {
            if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
                IUnknownPtr object = object_argument(values.empty() ? nullptr : values.back());
                if (!is_mapi_session(object)) return E_INVALIDARG;
                mapi_object_ = object;
                return S_OK;
            }
            VariantClear(result);
            if (mapi_object_) {
                result->vt = VT_UNKNOWN;
                result->punkVal = mapi_object_.GetInterfacePtr();
                result->punkVal->AddRef();
            }
            return S_OK;
        });
        add_member(L"Logon", [this](const arguments&, WORD, VARIANT*) {
            if (!the_store().logon_succeeds) return MAPI_E_LOGON_FAILED;
            logged_on_ = true;
            return S_OK;
        });
        add_member(L"Stores", [this](const arguments&, WORD, VARIANT* result) {
            if (!connected()) return MAPI_E_NOT_INITIALIZED;
            if (!stores_) stores_ = make_object<store_collection_object>();
            set_object(result, stores_);
            return S_OK;
        });
        add_member(L"ProfileName", [this](const arguments&, WORD, VARIANT* result) {
            if (!connected()) return MAPI_E_NOT_INITIALIZED;
            set_text(result, the_store().profile);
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
    attachment_object(mail_data& mail, size_t index)
        : automation_object(L"Attachment", L"[" + mail.attachments[index].file_name + L"]", {})
    {
        add_member(L"FileName", [&mail, index](const arguments&, WORD, VARIANT* result) {
            set_text(result, mail.attachments[index].file_name);
            return S_OK;
        });
        add_member(L"Type", [&mail, index](const arguments&, WORD, VARIANT* result) {
            set_int(result, mail.attachments[index].type);
            return S_OK;
        });
        add_member(L"AsArray", [&mail, index](const arguments&, WORD, VARIANT* result) {
            const std::string& bytes = mail.attachments[index].bytes;
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
            if (!array) return E_OUTOFMEMORY;
            void* data = nullptr;
            SafeArrayAccessData(array, &data);
            if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
            SafeArrayUnaccessData(array);
            VariantClear(result);
            result->vt = VT_ARRAY | VT_UI1;
            result->parray = array;
            return S_OK;
        });
    }
};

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
    if (!object || values.size() < 2 || int_argument(values[1]) != outlook_api::export_format_rfc822)
        return nullptr;
    ISequentialStream* stream = nullptr;
    if (FAILED(object->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream))))
        return nullptr;
    return stream;
}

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
            HRESULT hr = stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
            stream->Release();
            return hr;
        });
        // The stream's bytes, from where it stands to its end, become the mail's MIME text.
        add_member(L"Import", [this](const arguments& values, WORD, VARIANT*) {
            if (!mail_) return MAPI_E_NOT_INITIALIZED;
            ISequentialStream* stream = rfc822_stream(values);
            if (!stream) return E_INVALIDARG;
            std::string text;
            char buffer[65536];
            ULONG read = 0;
            HRESULT hr = S_OK;
            do {
                hr = stream->Read(buffer, sizeof buffer, &read);
                if (SUCCEEDED(hr)) text.append(buffer, read);
            } while (SUCCEEDED(hr) && read == sizeof buffer);
            stream->Release();
            if (FAILED(hr)) return hr;
            mail_->mime = std::move(text);
            the_store().changed();
            return S_OK;
        });
    }

private:
    mail_data* mail_;
};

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

IDispatchPtr make_library_object(const std::wstring& progid)
{
    if (_wcsicmp(progid.c_str(), outlook_api::progid_MAPIUtils) == 0) return make_object<utilities_object>();
    if (_wcsicmp(progid.c_str(), outlook_api::progid_RDOSession) == 0) return make_object<session_object>();
    if (_wcsicmp(progid.c_str(), outlook_api::progid_SafeMailItem) == 0)
        return make_object<safe_mail_item_object>();
    return IDispatchPtr();
}

void announce_new_mail(mail_data& mail)
{
    mail.announced = true;
    auto found = sources().stores.find(mail.store);
    if (found != sources().stores.end()) {
        _variant_t entry(mail.entry_id.c_str());
        host_object(found->second)
            ->fire(outlook_api::DIID_RDOStoreEvents, outlook_api::dispid_OnNewMail, L"OnNewMail", entry);
    }
    const std::set<automation_object*> utilities = sources().utilities;
    for (automation_object* utility : utilities) {
        IDispatchPtr message = make_object<safe_mail_item_object>(&mail);
        fire_object(utility, outlook_api::DIID_IMAPIUtilsEvents, outlook_api::dispid_newMail, L"newMail",
                    message);
    }
}

void announce_store_added(size_t store)
{
    const std::set<automation_object*> collections = sources().store_collections;
    for (automation_object* collection : collections)
        fire_object(collection, outlook_api::DIID_RDOStoresEvents, outlook_api::dispid_StoreAdd, L"StoreAdd",
                    store_for(store));
}

} // namespace outlook_host
