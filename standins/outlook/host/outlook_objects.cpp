// Outlook's side of the object model.
#include "com/outlook_api.h"
#include "objects.h"

namespace outlook_host {
namespace {

class folder_object : public automation_object {
public:
    // The lambda holds its own copy of the name because it is called after the constructor's
    // argument may be gone.
    explicit folder_object(const std::wstring& name)
        : automation_object(L"MAPIFolder", L"[" + name + L"]", {outlook_api::IID_MAPIFolder})
    {
        add_member(L"Name", [name](const arguments&, WORD, VARIANT* result) {
            set_text(result, name);
            return S_OK;
        });
    }
};

// The session's MAPI object: opaque to the add-in, recognised by the library's session.
class mapi_session_object : public automation_object {
public:
    // is_mapi_session() recognises this object by the kind "MAPISession", so the two texts must
    // stay the same.
    mapi_session_object() : automation_object(L"MAPISession", L"", {}) {}
};

class namespace_object : public automation_object {
public:
    namespace_object() : automation_object(L"NameSpace", L"", {outlook_api::IID_NameSpace})
    {
        add_member(L"GetItemFromID", [](const arguments& values, WORD, VARIANT* result) {
            // The id may be an entry id or a message id, as find_mail() takes both.
            mail_data* mail = the_store().find_mail(text_argument(values.empty() ? nullptr : values[0]));
            // The cast gives this return the same type as S_OK, which the lambda's deduced return
            // type requires.
            if (!mail) return static_cast<HRESULT>(0x8004010F); // MAPI_E_NOT_FOUND
            // Each lookup makes a new item object over the same stored mail, so a subject written
            // through one is read through the others.
            IDispatchPtr item = make_object<item_object>(*mail);
            set_object(result, item);
            return S_OK;
        });
        add_member(L"MAPIOBJECT", [this](const arguments&, WORD, VARIANT* result) {
            // Made at the first read and then kept, so later reads hand out the same object.
            if (!session_) session_ = make_object<mapi_session_object>();
            // Whatever the result held is released before it is overwritten. The variant then
            // needs a reference of its own, since its receiver releases one when clearing it.
            VariantClear(result);
            result->vt = VT_UNKNOWN;
            result->punkVal = session_.GetInterfacePtr();
            result->punkVal->AddRef();
            return S_OK;
        });
        add_member(L"CurrentProfileName", [](const arguments&, WORD, VARIANT* result) {
            set_text(result, the_store().profile);
            return S_OK;
        });
    }

private:
    IDispatchPtr session_;
};

class application_object : public automation_object {
public:
    application_object() : automation_object(L"Application", L"", {outlook_api::IID_Application})
    {
        add_member(L"Version", [](const arguments&, WORD, VARIANT* result) {
            set_text(result, the_store().version);
            return S_OK;
        });
        // Just the exact text "MAPI" is accepted; the answer is the same object that Session
        // gives.
        add_member(L"GetNamespace", [this](const arguments& values, WORD, VARIANT* result) {
            if (text_argument(values.empty() ? nullptr : values[0]) != L"MAPI") return E_INVALIDARG;
            set_object(result, session());
            return S_OK;
        });
        add_member(L"Session", [this](const arguments&, WORD, VARIANT* result) {
            set_object(result, session());
            return S_OK;
        });
    }

private:
    // The pointer returned is borrowed: namespace_ holds the reference for as long as the
    // application object lives.
    IDispatch* session()
    {
        if (!namespace_) namespace_ = make_object<namespace_object>();
        return namespace_;
    }

    IDispatchPtr namespace_;
};

} // namespace

// The item keeps a reference to the mail and no copy, so the mail must outlive it. A meeting
// request gets the same members but an empty interface list.
item_object::item_object(mail_data& mail)
    : automation_object(mail.is_mail ? L"MailItem" : L"MeetingItem", L"[" + mail.message_id + L"]",
                        mail.is_mail ? std::vector<IID>{outlook_api::IID_MailItem} : std::vector<IID>{}),
      mail_(mail)
{
    // One member serves both directions, and the flags tell a write from a read.
    add_member(L"Subject", [this](const arguments& values, WORD flags, VARIANT* result) {
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            mail_.subject = text_argument(values.empty() ? nullptr : values.back());
            // Each write uses up one alteration: with the counter at 1, writing "Hi" stores "Hi
            // (altered)", and writing "Hi" again stores "Hi".
            if (the_store().subject_alterations > 0) {
                --the_store().subject_alterations;
                mail_.subject += L" (altered)";
            }
            // Called after the possible alteration, so a redraw shows the subject as it was
            // finally stored.
            the_store().changed();
            return S_OK;
        }
        set_text(result, mail_.subject);
        return S_OK;
    });
    add_member(L"EntryID", [this](const arguments&, WORD, VARIANT* result) {
        set_text(result, mail_.entry_id);
        return S_OK;
    });
    add_member(L"Parent", [this](const arguments&, WORD, VARIANT* result) {
        // The folder object copies the name now and does not follow a later change of the mail's
        // folder.
        IDispatchPtr folder = make_object<folder_object>(mail_.folder);
        set_object(result, folder);
        return S_OK;
    });
    // Writes to Subject are already in the store, so saving just counts the call and reports a
    // change.
    add_member(L"Save", [this](const arguments&, WORD, VARIANT*) {
        ++mail_.saves;
        the_store().changed();
        return S_OK;
    });
}

IDispatchPtr make_application()
{
    return make_object<application_object>();
}

bool is_mapi_session(IUnknown* object)
{
    // An object for which host_object() gives null is no session of this host.
    automation_object* ours = host_object(object);
    return ours && ours->kind() == L"MAPISession";
}

} // namespace outlook_host
