#pragma once
// The host's in-memory mail store: stores (name, kind, account), mails (entry id, message
// id, subject, folder, attachments, MIME text) and the Outlook settings the add-in reads
// (version, profile). The host's thread only.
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

struct mail_data {
    std::wstring entry_id; // given by the store
    std::wstring message_id;
    std::wstring subject;
    std::wstring folder = L"Inbox";
    std::vector<attachment_data> attachments;
    bool is_mail = true; // false: a meeting request, which is no MailItem
    std::string mime;    // the message as RFC 822 text; built from the rest when empty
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

private:
    std::vector<store_data> stores_;
    std::vector<std::unique_ptr<mail_data>> mails_;
};

mail_store& the_store();

} // namespace outlook_host
