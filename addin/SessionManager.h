#pragma once
// The add-in's one place of contact with Outlook's security library (the "KSOLTOOL"
// objects) and, for mail items, with Outlook itself: log-on, the stores, the current
// profile and what the scan reads from a mail. One per process, created on first use on
// Outlook's thread and used only there; never destroyed.
#include <objbase.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "mail_attachment.h"

class SessionManager {
public:
    static SessionManager& instance();

    void set_namespace(const com::ptr<IDispatch>& mapi_namespace) { namespace_ = mapi_namespace; }
    void set_outlook_version(int32_t version) { outlook_version_ = version; }

    // The library session's own log-on (old Outlook versions). On failure the session is
    // dropped: stores() gives none from then on.
    bool logon();
    // Hands Outlook's MAPI session to the library session; throws the COM error.
    void set_mapi_object(const com::ptr<IUnknown>& mapi_object);
    // The session's store collection; none without a session.
    com::ptr<IDispatch> stores() const;
    com::ptr<IDispatch> mapi_utils() const { return utils_; }
    // True with the name; throws when there is none.
    bool current_profile(std::wstring& name) const;

    // Reads every attachment's name into `names` (one entry per number, in order) and the
    // bytes of the by-value ones into `attachments`. Never throws: an attachment that
    // cannot be read is logged and skipped, a library failure ends the collection.
    void collect_attachments(IDispatch* item, std::vector<mail_attachment>& attachments,
                             std::vector<std::wstring>& names) const;
    // The whole message as RFC 822 text and its transport headers; throws on failure.
    void export_message(IDispatch* item, std::string& text, std::wstring& headers) const;
    // The Internet message identifier; throws the COM error.
    std::wstring message_id(IDispatch* item) const;

    // A safe mail item bound to the Outlook item; throws when it cannot be bound.
    com::ptr<IDispatch> bind_safe_mail_item(IDispatch* item) const;
    // A safe mail item's message as RFC 822 text, through the library's import-export
    // interface and a memory stream; throws on failure.
    static std::string export_mime(IDispatch* safe_item);
    // Replaces the safe mail item's message by the RFC 822 text; throws on failure.
    static void import_mime(IDispatch* safe_item, const std::string& text);

private:
    SessionManager();

    com::ptr<IDispatch> utils_;
    com::ptr<IDispatch> session_;
    com::ptr<IDispatch> namespace_;
    int32_t outlook_version_ = 0;
};
