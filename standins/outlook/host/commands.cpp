/*
 * Carries out the text commands that drive the host: a line is split into words, and run picks a
 * branch or a handler by the first word. Handlers work on the one store returned by the_store(),
 * call the announce functions to raise events, or hand scripted failures to the failure table;
 * load, connect and their counterparts go to the add-in driver. Commands that build a store, mail
 * or recipient fill a local object first and add it only once each option has parsed, so a wrong
 * word leaves the store as it was. Failure is reported as false plus a text in error. Mails must
 * exist before commands that name them by id, and what dump, live and stats find goes to the
 * trace.
 */
#include "commands.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "com/outlook_api.h"
#include "engine/common/eicar.h"
#include "failures.h"
#include "mail_store.h"
#include "objects.h"
#include "text.h"
#include "trace.h"

namespace outlook_host {
namespace {

// "key=value" words of a command from `first` on.
bool option(const std::wstring& word, const std::wstring& key, std::wstring& value)
{
    // The key must stand at the very start and be followed by "=", so "address-type=SMTP" is not
    // taken for "type". A word shorter than the key simply compares unequal.
    if (word.compare(0, key.size() + 1, key + L"=") != 0) return false;
    // Everything after the first "=" is the value, further "=" signs included; "subject=a=b" gives
    // "a=b" and "subject=" gives an empty text.
    value = word.substr(key.size() + 1);
    return true;
}

// Replaces bytes with the whole file. When the file can't be opened, bytes is left alone and the
// result is false; an empty file is a success with no bytes.
bool read_file(const std::wstring& path, std::string& bytes)
{
    // Binary mode keeps line ends and control bytes as they are on disk, so attachment sizes and
    // MIME text match the file.
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// NAME:text:CONTENT, NAME:eicar, NAME:file:PATH, NAME:size:BYTES, NAME:embedded, NAME:ole
bool parse_attachment(const std::wstring& text, attachment_data& attachment, std::wstring& error)
{
    // Only the first two colons separate; later ones belong to the value. "a.txt:file:C:\x.txt"
    // gives the name "a.txt", the kind "file" and the value "C:\x.txt". A name therefore can't
    // contain a colon, and an empty name is refused.
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0)
        return error = L"attachment needs NAME:KIND: " + text, false;
    attachment.file_name = text.substr(0, colon);
    const std::wstring rest = text.substr(colon + 1);
    const size_t second = rest.find(L':');
    // Without a second colon, second is npos and the kind is all that remains, which is how
    // "NAME:eicar" and "NAME:ole" parse with an empty value.
    const std::wstring kind = rest.substr(0, second);
    const std::wstring value = second == std::wstring::npos ? std::wstring() : rest.substr(second + 1);
    if (kind == L"text") {
        attachment.bytes = utf8(value);
    } else if (kind == L"eicar") {
        attachment.bytes = standins::engine::eicar_test_string();
    } else if (kind == L"file") {
        // The comma expression sets the message and returns false in one statement; the same form
        // is used for errors throughout.
        if (!read_file(value, attachment.bytes)) return error = L"cannot read " + value, false;
    } else if (kind == L"size") {
        const unsigned long size = std::wcstoul(value.c_str(), nullptr, 10);
        attachment.bytes.resize(size);
        // Fills with a repeating alphabet so the content is predictable: size 28 gives "a" to "z"
        // and then "ab". A value that is no number parses as 0 and gives an empty attachment.
        for (unsigned long i = 0; i < size; ++i) attachment.bytes[i] = static_cast<char>('a' + i % 26);
    } else if (kind == L"embedded") {
        // Embedded items and OLE objects differ from the others by type alone; their bytes stay as
        // the caller passed them.
        attachment.type = outlook_api::attachment_embedded_item;
    } else if (kind == L"ole") {
        attachment.type = outlook_api::attachment_ole;
    } else {
        return error = L"unknown attachment kind: " + kind, false;
    }
    return true;
}

} // namespace

// One pass with two flags: quoted turns blanks into ordinary characters, and any records that a
// word has begun. For example, mail "My Store" id subject="a b" gives the four words mail, My
// Store, id and subject=a b.
std::vector<std::wstring> split_command(const std::wstring& line)
{
    std::vector<std::wstring> words;
    std::wstring word;
    bool quoted = false;
    bool any = false;
    for (wchar_t c : line) {
        if (c == L'"') {
            quoted = !quoted;
            // A quote starts a word even if nothing follows, so "" yields an empty word instead of
            // vanishing. Quotes themselves are dropped and can't be escaped.
            any = true;
        } else if (!quoted && (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n')) {
            // Runs of blanks produce no empty words, because any is false again after the first
            // one.
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    // The last word has no blank after it and is stored here; an unclosed quote also ends here,
    // with the rest of the line in its word.
    if (any) words.push_back(word);
    return words;
}

// The application object is made once and the same one is passed at each connect. It is declared
// before driver_, so on destruction the driver goes first and this reference is released after it.
command_runner::command_runner() : application_(make_application()) {}

// Keeps a count and a maximum only, no sum, so "stats" can't give an average. The caller does the
// timing.
void command_runner::record_dispatch(double milliseconds)
{
    ++dispatched_;
    if (milliseconds > longest_dispatch_ms_) longest_dispatch_ms_ = milliseconds;
}

void command_runner::record_events(double milliseconds)
{
    if (milliseconds > longest_events_ms_) longest_events_ms_ = milliseconds;
}

// Branches that also test the number of words fall through when it doesn't fit, and end at the
// common error at the bottom. On success error is not written, so callers should look at it only
// after false.
bool command_runner::run(const std::vector<std::wstring>& words, std::wstring& error)
{
    // An empty line is accepted as doing nothing; the check also protects the words[0] access
    // below.
    if (words.empty()) return true;
    const std::wstring& command = words[0];
    mail_store& store = the_store();
    if (command == L"version" && words.size() == 2) {
        store.version = words[1];
        store.changed();
        return true;
    }
    if (command == L"profile" && words.size() == 2) {
        store.profile = words[1];
        return true;
    }
    // The value is checked in the condition, so a misspelt word such as "logon yes" is reported as
    // an error and does not count as "fail".
    if (command == L"logon" && words.size() == 2 && (words[1] == L"ok" || words[1] == L"fail")) {
        store.logon_succeeds = words[1] == L"ok";
        return true;
    }
    if (command == L"store") return add_store(words, error);
    if (command == L"mail") return add_mail(words, error);
    if (command == L"fire") return fire(words, error);
    if (command == L"fail") return fail(words, error);
    if (command == L"dump") return dump(words, error);
    if (command == L"attach" || command == L"detach") return edit_attachments(words, error);
    if (command == L"recipient") return add_recipient(words, error);
    if (command == L"alter-subject" && words.size() <= 2) {
        // Without a number one alteration is set; "alter-subject 3" sets three, and "alter-subject
        // 0" sets none. The number replaces the former one.
        store.subject_alterations =
            words.size() == 2 ? static_cast<int>(std::wcstol(words[1].c_str(), nullptr, 10)) : 1;
        return true;
    }
    if (command == L"load")
        return SUCCEEDED(driver_.load()) || (error = L"the add-in could not be created", false);
    if (command == L"connect")
        return SUCCEEDED(driver_.connect(application_)) || (error = L"not loaded", false);
    if (command == L"disconnect") return SUCCEEDED(driver_.disconnect()) || (error = L"not loaded", false);
    if (command == L"release") {
        driver_.release();
        store.changed();
        return true;
    }
    if (command == L"unload") {
        driver_.unload();
        return true;
    }
    if (command == L"live" && words.size() == 2) {
        // The pair holds the number of living objects first and the sum of their references
        // second, which makes references left behind after "release" visible in the trace.
        const auto found = automation_object::live(words[1]);
        trace(L"live " + words[1] + L" objects=" + std::to_wstring(found.first) + L" references=" +
              std::to_wstring(found.second));
        return true;
    }
    if (command == L"stats") {
        if (words.size() == 2 && words[1] == L"reset") {
            // All three figures are cleared together, so the next "stats" covers only what was
            // recorded since the reset.
            dispatched_ = 0;
            longest_dispatch_ms_ = 0;
            longest_events_ms_ = 0;
            return true;
        }
        std::wostringstream line;
        line << L"stats messages=" << dispatched_ << L" longest-dispatch-ms=" << longest_dispatch_ms_
             << L" longest-events-ms=" << longest_events_ms_;
        trace(line.str());
        return true;
    }
    error = L"unknown command or wrong arguments: " + command;
    return false;
}

// store NAME [kind=skName|N] [account=pop3|imap|...|none] [added]
bool command_runner::add_store(const std::vector<std::wstring>& words, std::wstring& error)
{
    if (words.size() < 2) return error = L"store needs a name", false;
    // Store names must be unique because later commands find a store by name alone; a negative
    // index means not found.
    if (the_store().find_store(words[1]) >= 0) return error = L"store exists: " + words[1], false;
    store_data store;
    store.name = words[1];
    bool added = false;
    for (size_t i = 2; i < words.size(); ++i) {
        std::wstring value;
        if (option(words[i], L"kind", value)) {
            if (!store_kind_value(value, store.kind)) return error = L"unknown store kind: " + value, false;
        } else if (option(words[i], L"account", value)) {
            // "account=none" skips the type lookup, so account_type keeps its default.
            store.has_account = value != L"none";
            if (store.has_account && !account_type_value(value, store.account_type))
                return error = L"unknown account type: " + value, false;
        } else if (words[i] == L"added") {
            added = true;
        } else {
            return error = L"unknown store option: " + words[i], false;
        }
    }
    const size_t index = the_store().add_store(store);
    // Announced after the store is in place, since the event refers to it by its index. Without
    // "added" the store appears silently, and "fire store-added" can announce it later.
    if (added) announce_store_added(index);
    return true;
}

// mail STORE MESSAGE-ID [subject=TEXT] [folder=NAME] [attach=NAME:KIND[:VALUE]]... [meeting]
//      [headers=TEXT] [body=plain|html|both] [mime=PATH] [count=N] [quiet]
bool command_runner::add_mail(const std::vector<std::wstring>& words, std::wstring& error)
{
    if (words.size() < 3) return error = L"mail needs a store and a message id", false;
    const int store = the_store().find_store(words[1]);
    if (store < 0) return error = L"no store " + words[1], false;
    mail_data mail;
    mail.store = static_cast<size_t>(store);
    mail.message_id = words[2];
    bool quiet = false;
    long count = 1;
    // Options may come in any order. A repeated "attach" adds another attachment in the order
    // written, while for a repeated "subject" or "folder" the last one wins.
    for (size_t i = 3; i < words.size(); ++i) {
        std::wstring value;
        if (option(words[i], L"count", value)) {
            count = std::wcstol(value.c_str(), nullptr, 10);
            // Text that is no number parses as 0 and is refused here as well.
            if (count < 1) return error = L"count must be at least 1", false;
        } else if (option(words[i], L"subject", value)) {
            mail.subject = value;
        } else if (option(words[i], L"folder", value)) {
            mail.folder = value;
        } else if (option(words[i], L"headers", value)) {
            mail.transport_headers = value;
        } else if (option(words[i], L"body", value)) {
            if (value == L"plain")
                mail.body = body_kind::plain;
            else if (value == L"html")
                mail.body = body_kind::html;
            else if (value == L"both")
                mail.body = body_kind::both;
            else
                return error = L"unknown body: " + value, false;
        } else if (option(words[i], L"mime", value)) {
            if (!read_file(value, mail.mime)) return error = L"cannot read " + value, false;
        } else if (option(words[i], L"attach", value)) {
            attachment_data attachment;
            if (!parse_attachment(value, attachment, error)) return false;
            mail.attachments.push_back(std::move(attachment));
        } else if (words[i] == L"meeting") {
            mail.is_mail = false;
        } else if (words[i] == L"quiet") {
            quiet = true;
        } else {
            return error = L"unknown mail option: " + words[i], false;
        }
    }
    if (count <= 1) {
        // The event gets the mail held by the store, not the local one, which has been moved from.
        mail_data& added = the_store().add_mail(std::move(mail));
        if (!quiet) announce_new_mail(added);
        return true;
    }
    // Copies "<name-1@domain>", "<name-2@domain>" ...; their events go together.
    std::vector<mail_data*> added;
    // The number goes before the "@" to keep the domain intact: "<a@b>" with count=2 gives
    // "<a-1@b>" and "<a-2@b>". An id without "@" gets the number at its end.
    const size_t at = mail.message_id.find(L'@');
    for (long i = 1; i <= count; ++i) {
        // Each round copies the untouched template, so numbers don't pile up and every mail owns
        // its attachments.
        mail_data copy = mail;
        const std::wstring number = L"-" + std::to_wstring(i);
        if (at == std::wstring::npos)
            copy.message_id += number;
        else
            copy.message_id.insert(at, number);
        added.push_back(&the_store().add_mail(std::move(copy)));
    }
    // A second loop, so all copies are already in the store when the first event is handled.
    if (!quiet)
        for (mail_data* each : added) announce_new_mail(*each);
    return true;
}

// fire new-mail ID | fire unannounced | fire store-added STORE
bool command_runner::fire(const std::vector<std::wstring>& words, std::wstring& error)
{
    if (words.size() == 3 && words[1] == L"new-mail") {
        mail_data* mail = the_store().find_mail(words[2]);
        if (!mail) return error = L"no mail " + words[2], false;
        announce_new_mail(*mail);
        return true;
    }
    if (words.size() == 2 && words[1] == L"unannounced") {
        // The waiting mails are collected first and announced afterwards, so the walk over mails()
        // is finished before any event handler can run.
        std::vector<mail_data*> waiting;
        for (const auto& mail : the_store().mails())
            if (!mail->announced) waiting.push_back(mail.get());
        for (mail_data* mail : waiting) announce_new_mail(*mail);
        return true;
    }
    if (words.size() == 3 && words[1] == L"store-added") {
        const int store = the_store().find_store(words[2]);
        if (store < 0) return error = L"no store " + words[2], false;
        announce_store_added(static_cast<size_t>(store));
        return true;
    }
    error = L"fire new-mail ID | fire unannounced | fire store-added STORE";
    return false;
}

// fail MEMBER [HRESULT] [TIMES] | fail clear
bool command_runner::fail(const std::vector<std::wstring>& words, std::wstring& error)
{
    // Tested before the general form, which would otherwise take "clear" as a member name.
    if (words.size() == 2 && words[1] == L"clear") {
        clear_failures();
        return true;
    }
    if (words.size() < 2 || words.size() > 4)
        return error = L"fail MEMBER [HRESULT] [TIMES] | fail clear", false;
    // Base 0 accepts hexadecimal with 0x as well as decimal. The value is read as unsigned because
    // failure codes have the top bit set: 0x80004005 becomes the negative HRESULT E_FAIL.
    const HRESULT result =
        words.size() >= 3 ? static_cast<HRESULT>(std::wcstoul(words[2].c_str(), nullptr, 0)) : E_FAIL;
    // A positive number is counted down at each match and the entry is removed at zero, so 2 fails
    // two calls. The default of -1 is never counted down and lasts until "fail clear" or a new
    // entry for the same pattern.
    const int times = words.size() == 4 ? static_cast<int>(std::wcstol(words[3].c_str(), nullptr, 10)) : -1;
    fail_member(words[1], result, times);
    return true;
}

// dump ID: the mail as the store holds it, into the trace.
bool command_runner::dump(const std::vector<std::wstring>& words, std::wstring& error)
{
    if (words.size() != 2) return error = L"dump ID", false;
    mail_data* mail = the_store().find_mail(words[1]);
    if (!mail) return error = L"no mail " + words[1], false;
    std::wstring line = L"dump " + mail->message_id + L" entry=" + mail->entry_id + L" subject=\"" +
                        mail->subject + L"\" folder=" + mail->folder + L" saves=" +
                        std::to_wstring(mail->saves) + L" attachments=";
    // Attachments print as name and byte count, as in "a.txt(5),b.bin(28)"; the comma is put
    // before each one but the first.
    for (size_t i = 0; i < mail->attachments.size(); ++i)
        line += (i ? L"," : L"") + mail->attachments[i].file_name + L"(" +
                std::to_wstring(mail->attachments[i].bytes.size()) + L")";
    line += L" recipients=";
    for (size_t i = 0; i < mail->recipients.size(); ++i) {
        const recipient_data& r = mail->recipients[i];
        line += (i ? L"," : L"") + r.name + L"<" + r.address + L">:" + r.address_type + L":" +
                std::to_wstring(r.type) + (r.resolved ? L":resolved" : L"");
    }
    trace(line);
    const std::string mime = mail_store::mime_text(*mail);
    // The MIME text is traced line by line under the mail's id. getline splits at the line feed,
    // so the carriage return of a CRLF ending is removed separately.
    std::istringstream lines(mime);
    for (std::string mime_line; std::getline(lines, mime_line);) {
        if (!mime_line.empty() && mime_line.back() == '\r') mime_line.pop_back();
        trace(L"dump " + mail->message_id + L" | " + from_utf8_or_bytes(mime_line));
    }
    return true;
}

} // namespace outlook_host

namespace outlook_host {

// attach ID NAME:KIND[:VALUE] (appended) | detach ID NUMBER (later ones move up): the mail
// changes as a user or a rule would change it, without any event.
bool command_runner::edit_attachments(const std::vector<std::wstring>& words, std::wstring& error)
{
    // Both commands take exactly three words, and words[0] decides which usage text and which
    // action apply.
    if (words.size() != 3)
        return error = words[0] + L" ID " + (words[0] == L"attach" ? L"NAME:KIND" : L"NUMBER"), false;
    mail_data* mail = the_store().find_mail(words[1]);
    if (!mail) return error = L"no mail " + words[1], false;
    if (words[0] == L"attach") {
        attachment_data attachment;
        if (!parse_attachment(words[2], attachment, error)) return false;
        mail->attachments.push_back(std::move(attachment));
    } else {
        const long number = std::wcstol(words[2].c_str(), nullptr, 10);
        // Numbers start at 1, so with two attachments 1 and 2 are valid. Text that is no number
        // parses as 0 and is refused; the check must come before erase, which needs an existing
        // element.
        if (number < 1 || static_cast<size_t>(number) > mail->attachments.size())
            return error = L"no attachment " + words[2], false;
        mail->attachments.erase(mail->attachments.begin() + (number - 1));
    }
    // Reached only after a real change; the error paths return earlier.
    the_store().changed();
    return true;
}

// recipient ID NAME ADDRESS [type=to|cc|bcc|N] [address-type=TYPE]
bool command_runner::add_recipient(const std::vector<std::wstring>& words, std::wstring& error)
{
    if (words.size() < 4)
        return error = L"recipient ID NAME ADDRESS [type=to|cc|bcc|N] [address-type=TYPE]", false;
    mail_data* mail = the_store().find_mail(words[1]);
    if (!mail) return error = L"no mail " + words[1], false;
    recipient_data recipient;
    recipient.name = words[2];
    recipient.address = words[3];
    for (size_t i = 4; i < words.size(); ++i) {
        std::wstring value;
        if (option(words[i], L"type", value)) {
            // The names stand for Outlook's recipient types 1, 2 and 3. Anything else is read as a
            // number and stored unchecked, which allows unusual types; text that is no number
            // gives 0.
            if (value == L"to")
                recipient.type = 1;
            else if (value == L"cc")
                recipient.type = 2;
            else if (value == L"bcc")
                recipient.type = 3;
            else
                recipient.type = std::wcstol(value.c_str(), nullptr, 10);
        } else if (option(words[i], L"address-type", value)) {
            recipient.address_type = value;
        } else {
            return error = L"unknown recipient option: " + words[i], false;
        }
    }
    // Appended after the existing recipients, with no check for duplicates, so the same address
    // can be listed twice.
    mail->recipients.push_back(std::move(recipient));
    the_store().changed();
    return true;
}

} // namespace outlook_host
