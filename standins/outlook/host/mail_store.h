#pragma once
// The host's in-memory mail store: stores (name, kind, account), mails (entry id, message
// id, subject, folder, recipients, attachments, MIME text) and the Outlook settings the
// add-in reads (version, profile). The host's thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace outlook_host {

struct attachment_data {
    std::wstring file_name;
    std::string bytes;
    long type = 1; // 1 by value; other kinds (embedded items, links) have no bytes to read
};

struct recipient_data {
    std::wstring name;
    std::wstring address;
    std::wstring address_type = L"SMTP"; // "MAPIPDL": a distribution list
    long type = 1;                       // 1 to, 2 cc, 3 bcc
    bool resolved = false;
};

// The body parts of a built MIME text.
enum class body_kind { plain, html, both };

struct mail_data {
    std::wstring entry_id; // given by the store
    std::wstring message_id;
    std::wstring subject;
    std::wstring folder = L"Inbox";
    std::vector<recipient_data> recipients;
    std::vector<attachment_data> attachments;
    body_kind body = body_kind::plain;
    bool is_mail = true; // false: a meeting request, which is no MailItem
    // The message as RFC 822 text; built from the rest (recipients, body, attachments) while
    // it is empty. An import sets it: later changes to the attachments no longer show in it.
    std::string mime;
    std::wstring transport_headers;
    size_t store = 0;
    int saves = 0;
    bool announced = false; // its new-mail events were fired
};

struct store_data {
    std::wstring name;
    long kind = 2;         // skPstUnicode
    long account_type = 0; // atPOP3
    bool has_account = true;
};

class mail_store {
public:
    size_t add_store(const store_data& store);
    const std::vector<store_data>& stores() const { return stores_; }
    // -1 when there is none of that name.
    int find_store(const std::wstring& name) const;

    // Gives the mail its entry id; the reference stays valid for the store's life.
    mail_data& add_mail(mail_data mail);
    // By entry id or message id; null when unknown.
    mail_data* find_mail(const std::wstring& id);
    const std::vector<std::unique_ptr<mail_data>>& mails() const { return mails_; }

    // The MIME text: the mail's own, else one built from its subject and attachments.
    static std::string mime_text(const mail_data& mail);

    // Something shown changed (the window redraws its list).
    void changed();
    std::function<void()> on_change;

    std::wstring version = L"12.0.0.6000";
    std::wstring profile = L"Outlook";
    bool logon_succeeds = true;
    // The next this many writes of a mail's Subject store something else than was written
    // (Outlook's own changes to a subject).
    int subject_alterations = 0;

private:
    std::vector<store_data> stores_;
    std::vector<std::unique_ptr<mail_data>> mails_;
};

mail_store& the_store();

} // namespace outlook_host
