#pragma once
// The add-in's one place of contact with Outlook's security library (the "KSOLTOOL"
// objects) and, for mail items, with Outlook itself: log-on, the stores, the current
// profile, what the scan reads from a mail, and what is done to an infected one (its
// infected attachments deleted, the tray told, its subject prefixed, its recipients kept
// across the banner's import). One per process while a connection holds it, created on
// Outlook's thread and used only there; when the last connection lets go it is destroyed,
// so neither Outlook's namespace nor the library's objects are kept after disconnection.
#include <objbase.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "com/variant.h"
#include "mail_attachment.h"

struct scan_result;

class SessionManager {
public:
    // A mail's recipients as the library's address entries (method 1) ...
    struct address_entry {
        com::ptr<IDispatch> entry;
        int32_t type = 0; // to, cc, bcc
    };
    // ... or as the safe recipients' values (method 2, Outlook 2000).
    struct recipient_record {
        std::wstring name;
        std::wstring address;
        std::wstring address_type;
        com::variant type;
        std::wstring quoted_name; // the name in single quotes
    };
    using address_entries = std::vector<address_entry>;
    using recipient_records = std::vector<recipient_record>;

    // The session manager, created for the first holder; each connection holds it for its
    // life.
    static std::shared_ptr<SessionManager> hold();
    // The held session manager; throws when no connection holds one.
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
    // bytes of the by-value ones into `attachments`. The numbers of those that will not be
    // scanned go into `unread`: an attached item, an attachment that cannot be read
    // (logged, the others go on) and, after a library failure (logged), the rest of the
    // list. Throws only when the list itself cannot be had.
    void collect_attachments(IDispatch* item, std::vector<mail_attachment>& attachments,
                             std::vector<std::wstring>& names, std::vector<int32_t>& unread) const;
    // The Internet message identifier; throws the COM error.
    std::wstring message_id(IDispatch* item) const;

    // Deletes the infected attachments the scan found, last first, each only while its
    // position still holds the file name the scan saw, tells the tray program about each
    // deleted one and saves the item. A failed deletion is logged and the others go on;
    // throws when the item cannot be bound or saved.
    void remove_infected_attachments(IDispatch* item, const scan_result& result) const;
    // Puts the text (the fallback when it is empty) and a blank in front of the subject;
    // when the subject does not read back so, the fallback is used. Saves; throws.
    void prefix_subject(IDispatch* item, const std::wstring& text, const std::wstring& fallback) const;
    // Keeps the recipients by the renovation method (nothing for a method other than 1
    // and 2; method 1 without a library session keeps them as method 2 does). False,
    // logged, when they cannot be kept (a distribution list under method 2).
    bool store_recipients(IDispatch* item, address_entries& entries, recipient_records& records) const;
    // Puts the kept recipients back in place of the mail's; false, logged, on failure.
    bool renew_recipients(IDispatch* item, const address_entries& entries,
                          const recipient_records& records) const;
    // HKCU "SOFTWARE\<brand>\<suite product id>" "RecipientRenovationMethod"; 1 when it
    // cannot be read.
    static int32_t recipient_renovation_method();

    // A safe mail item bound to the Outlook item; throws when it cannot be bound.
    com::ptr<IDispatch> bind_safe_mail_item(IDispatch* item) const;
    // A safe mail item's message as RFC 822 text, through the library's import-export
    // interface and a memory stream; throws on failure.
    static std::string export_mime(IDispatch* safe_item);
    // Replaces the safe mail item's message by the RFC 822 text; throws on failure.
    static void import_mime(IDispatch* safe_item, const std::string& text);

    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

private:
    SessionManager();
    // The library's message object for the Outlook item.
    com::ptr<IDispatch> library_message(IDispatch* item) const;

    com::ptr<IDispatch> utils_;
    com::ptr<IDispatch> session_;
    com::ptr<IDispatch> namespace_;
    int32_t outlook_version_ = 0;
};
