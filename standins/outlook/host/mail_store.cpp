/*
 * Keeps stores and mails in two lists that only grow, and builds MIME text for a mail that carries
 * none. An addition enters its list first and then calls changed(), so the on_change callback
 * already sees the new entry. Code that edits a mail through a reference has to call changed()
 * itself. mime_text() reads just the mail it is given and uses the two encoding helpers for
 * headers and attachments.
 */
#include "mail_store.h"

#include <windows.h>

#include <cwchar>

#include "text.h"

namespace outlook_host {
namespace {

// Every 3 bytes become 4 characters, with "=" for bytes missing at the end: the single byte "M"
// gives "TQ==". Non-empty output ends with a line break, empty input gives an empty text.
std::string base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t line = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
        // other bits of the group.
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[value & 63] : '=';
        // A line is full after 19 groups, which is 57 input bytes.
        if ((line += 4) == 76) {
            out += "\r\n";
            line = 0;
        }
    }
    if (line) out += "\r\n";
    return out;
}

// A header text: as it is when it is ASCII, else one UTF-8 encoded word.
std::string header_text(const std::wstring& text)
{
    const std::string bytes = utf8(text);
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            std::string encoded = base64(bytes);
            // base64() ends its text with a line break, which must not stand before the closing
            // "?=".
            encoded.erase(encoded.find_last_not_of("\r\n") + 1);
            return "=?utf-8?B?" + encoded + "?=";
        }
    return bytes;
}

} // namespace

size_t mail_store::add_store(const store_data& store)
{
    stores_.push_back(store);
    changed();
    return stores_.size() - 1;
}

// The comparison is case-sensitive, and the first of several stores with the same name wins.
int mail_store::find_store(const std::wstring& name) const
{
    for (size_t i = 0; i < stores_.size(); ++i)
        if (stores_[i].name == name) return static_cast<int>(i);
    return -1;
}

mail_data& mail_store::add_mail(mail_data mail)
{
    wchar_t entry[32];
    // The number is the mail's position counted from 1, so the first mail gets EID00000001 and the
    // 17th EID00000011. It stays unique because mails are never removed. An entry id set by the
    // caller is overwritten.
    swprintf(entry, 32, L"EID%08X", static_cast<unsigned>(mails_.size() + 1));
    mail.entry_id = entry;
    // Each mail has its own allocation, so growth of the vector moves the pointers and not the
    // mails that item objects refer to.
    mails_.push_back(std::make_unique<mail_data>(std::move(mail)));
    changed();
    return *mails_.back();
}

mail_data* mail_store::find_mail(const std::wstring& id)
{
    // The oldest match wins. An empty id matches a mail whose message id is empty.
    for (auto& mail : mails_)
        if (mail->entry_id == id || mail->message_id == id) return mail.get();
    return nullptr;
}

std::string mail_store::mime_text(const mail_data& mail)
{
    if (!mail.mime.empty()) return mail.mime;
    const std::string boundary = "----=_host_boundary";
    // Neither boundary is a prefix of the other, and base64 text has no "-", so an attachment
    // cannot contain a delimiter line.
    const std::string alternative = "----=_host_alternative";
    std::string to, cc;
    for (const auto& recipient : mail.recipients) {
        std::string& list = recipient.type == 2 ? cc : to;
        if (recipient.type != 1 && recipient.type != 2) continue; // blind copies stay out of the headers
        // An encoded word stands alone; a plain name is quoted.
        std::string name = header_text(recipient.name);
        if (name.compare(0, 2, "=?") != 0) name = "\"" + name + "\"";
        list += (list.empty() ? "" : ", ") + name + " <" + utf8(recipient.address) + ">";
    }
    // A mail with no recipients, or with blind copies alone, still gets a To header.
    if (to.empty() && cc.empty()) to = "user@example.test";
    std::string text = "From: sender@example.test\r\n";
    if (!to.empty()) text += "To: " + to + "\r\n";
    if (!cc.empty()) text += "Cc: " + cc + "\r\n";
    text += "Subject: " + header_text(mail.subject) + "\r\nMessage-ID: " + utf8(mail.message_id) +
            "\r\nMIME-Version: 1.0\r\n";
    text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    const std::string plain = "Content-Type: text/plain; charset=\"us-ascii\"\r\n\r\nMail text.\r\n";
    const std::string html = "Content-Type: text/html; charset=\"us-ascii\"\r\n\r\n<html><body><p>Mail "
                             "text.</p></body></html>\r\n";
    switch (mail.body) {
    case body_kind::plain:
        text += "--" + boundary + "\r\n" + plain;
        break;
    case body_kind::html:
        text += "--" + boundary + "\r\n" + html;
        break;
    case body_kind::both:
        // The inner multipart is closed by its own "--" delimiter before the outer one goes on.
        // Plain text comes first because readers prefer the last alternative they can show.
        text += "--" + boundary + "\r\nContent-Type: multipart/alternative; boundary=\"" + alternative +
                "\"\r\n\r\n--" + alternative + "\r\n" + plain + "--" + alternative + "\r\n" + html + "--" +
                alternative + "--\r\n";
        break;
    }
    for (const auto& attachment : mail.attachments) {
        if (attachment.type != 1) continue;
        const std::string name = header_text(attachment.file_name);
        // The encoded bytes end with a line break, and for an empty file the blank line after the
        // headers does, so the next delimiter starts on its own line.
        text += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + name +
                "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" +
                name + "\"\r\n\r\n" + base64(attachment.bytes);
    }
    text += "--" + boundary + "--\r\n";
    return text;
}

void mail_store::changed()
{
    // Calling an empty std::function would throw, so the store also works before a callback is
    // set.
    if (on_change) on_change();
}

mail_store& the_store()
{
    static mail_store store;
    return store;
}

} // namespace outlook_host
