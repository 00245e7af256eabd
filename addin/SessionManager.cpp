#include "SessionManager.h"

#include <oleauto.h>

#include <algorithm>
#include <climits>

#include "com/dispatch.h"
#include "com/outlook_api.h"
#include "config/folders.h"
#include "config/suite.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "replay/registry2_key.h"
#include "scan_result.h"
#include "tray/exec.h"
#include "util/strings.h"

namespace {

// A library object by CLSID ("{...}") or ProgID, in any server context.
com::ptr<IDispatch> create_library_object(const wchar_t* name)
{
    CLSID clsid{};
    com::check_hresult(name[0] == L'{' ? CLSIDFromString(const_cast<LPOLESTR>(name), &clsid)
                                       : CLSIDFromProgID(name, &clsid));
    com::ptr<IDispatch> object;
    com::check_hresult(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                        reinterpret_cast<void**>(object.receive())));
    return object;
}

// The Fields value of a MAPI property of a safe mail item.
std::wstring field_text(const com::ptr<IDispatch>& safe_item, long property)
{
    return com::get(safe_item, L"Fields", {com::variant(static_cast<int32_t>(property))}).to_string();
}

com::ptr<IDispatch> import_export_of(IDispatch* safe_item)
{
    com::ptr<IDispatch> import_export = com::query<IDispatch>(safe_item, outlook_api::IID_ImportExport);
    if (!import_export) throw replay::exception("failed to get Redemption::IImportExport interface");
    return import_export;
}

// A stream over a movable memory block, freed with the stream.
com::ptr<IStream> memory_stream()
{
    com::ptr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.receive());
    if (FAILED(hr)) throw replay::exception("failed to create stream (0x%08X)", static_cast<unsigned>(hr));
    return stream;
}

class stream_memory_lock {
public:
    explicit stream_memory_lock(HGLOBAL memory) : memory_(memory), bytes_(GlobalLock(memory)) {}
    ~stream_memory_lock()
    {
        if (bytes_) GlobalUnlock(memory_);
    }
    stream_memory_lock(const stream_memory_lock&) = delete;
    stream_memory_lock& operator=(const stream_memory_lock&) = delete;
    const char* bytes() const { return static_cast<const char*>(bytes_); }

private:
    HGLOBAL memory_;
    void* bytes_;
};

// The bytes of a by-value attachment; a replay::exception when they cannot be had.
mail_attachment read_attachment(const com::ptr<IDispatch>& attachment, int32_t number,
                                const std::wstring& file_name)
{
    com::variant contents = com::get(attachment, L"AsArray");
    SAFEARRAY* array = (contents.type() & VT_ARRAY) ? V_ARRAY(&contents.get()) : nullptr;
    LONG upper = 0;
    LONG lower = 0;
    HRESULT hr = array ? SafeArrayGetUBound(array, 1, &upper) : E_INVALIDARG;
    if (FAILED(hr))
        throw replay::exception("Can't get attachment %d size (u_bound). Possible attachment has "
                                "null length, (0x%08X)",
                                static_cast<int>(number), static_cast<unsigned>(hr));
    hr = SafeArrayGetLBound(array, 1, &lower);
    if (FAILED(hr))
        throw replay::exception("Can't get attachment %d size (l_bound). Possible attachment has "
                                "null length, (0x%08X)",
                                static_cast<int>(number), static_cast<unsigned>(hr));
    const unsigned long span = static_cast<unsigned long>(upper) - static_cast<unsigned long>(lower);
    if (upper < lower || span > 2147483646ul)
        throw replay::exception("Attachment %d size incorrect (%d).", static_cast<int>(number),
                                static_cast<int>(span + 1));
    mail_attachment entry;
    entry.number = number;
    entry.file_name = file_name;
    try {
        entry.bytes.resize(span + 1);
    } catch (const std::bad_alloc&) {
        throw replay::exception("Can't read attachment %d: out of memory for %lu bytes",
                                static_cast<int>(number), span + 1);
    }
    void* data = nullptr;
    com::check_hresult(SafeArrayAccessData(array, &data));
    std::copy_n(static_cast<const unsigned char*>(data), entry.bytes.size(), entry.bytes.begin());
    SafeArrayUnaccessData(array);
    return entry;
}

// A recipient (or an address entry, with the type given) in the log's one form.
void log_recipient(const wchar_t* what, const std::wstring& name, const std::wstring& address, int32_t type,
                   const std::wstring& address_type)
{
    replay::log_info_w(L"[rdmn_mng] %s: %s, address: %s, type: %d, addressType: %s", what, name.c_str(),
                       address.c_str(), static_cast<int>(type), address_type.c_str());
}

std::wstring text_of(const com::ptr<IDispatch>& object, const wchar_t* member)
{
    return com::get(object, member).to_string();
}

// A message's recipients (the library's message or a safe mail item), their count logged;
// false, logged at level 3 with the text, when it has no recipient collection.
bool read_recipients(const com::ptr<IDispatch>& message, const char* missing,
                     std::vector<com::ptr<IDispatch>>& recipients)
{
    com::ptr<IDispatch> list = com::get(message, L"Recipients").to_dispatch();
    if (!list) {
        replay::log_error("%s", missing);
        return false;
    }
    const int32_t count = com::get(list, L"Count").to_int();
    replay::log_info("[rdmn_mng] addresses count: %d", static_cast<int>(count));
    for (int32_t number = 1; number <= count; ++number)
        recipients.push_back(com::get(list, L"Item", {com::variant(number)}).to_dispatch());
    return true;
}

// The session manager while a connection holds it.
std::weak_ptr<SessionManager>& current_manager()
{
    static std::weak_ptr<SessionManager> manager;
    return manager;
}

} // namespace

std::shared_ptr<SessionManager> SessionManager::hold()
{
    std::shared_ptr<SessionManager> held = current_manager().lock();
    if (!held) {
        held.reset(new SessionManager());
        current_manager() = held;
    }
    return held;
}

SessionManager& SessionManager::instance()
{
    const std::shared_ptr<SessionManager> held = current_manager().lock();
    if (!held) throw replay::exception("no connection holds the session manager");
    return *held;
}

SessionManager::SessionManager()
    : utils_(create_library_object(outlook_api::progid_MAPIUtils)),
      session_(create_library_object(outlook_api::progid_RDOSession))
{}

bool SessionManager::logon()
{
    try {
        HRESULT hr = com::try_invoke(session_.get(), L"Logon", DISPATCH_METHOD,
                                     {com::variant(L""), com::variant(0), com::variant::int16(0),
                                      com::variant::int16(0), com::variant(0), com::variant::int16(0)},
                                     nullptr);
        if (hr == S_OK) return true;
        replay::log_info("[rdmn_mng] Can't establish RDOLogon - use MAPIUtils instead.");
    } catch (...) {
        replay::log_exception("[rdmn_mng] Can't establish RDOLogon - use MAPIUtils instead.");
    }
    session_.reset();
    return false;
}

void SessionManager::set_mapi_object(const com::ptr<IUnknown>& mapi_object)
{
    com::put(session_, L"MAPIOBJECT", com::variant::unknown(mapi_object.get()));
}

com::ptr<IDispatch> SessionManager::stores() const
{
    if (!session_) return com::ptr<IDispatch>();
    return com::get(session_, L"Stores").to_dispatch();
}

bool SessionManager::current_profile(std::wstring& name) const
{
    if (session_) {
        name = com::get(session_, L"ProfileName").to_string();
        if (name.empty()) throw replay::exception("failed to get current profile");
        return true;
    }
    com::variant profile;
    HRESULT hr = com::try_invoke(utils_.get(), L"ProfileName", DISPATCH_PROPERTYGET, {}, &profile);
    name = SUCCEEDED(hr) ? profile.to_string() : std::wstring();
    if (name.empty())
        throw replay::exception("failed to get current profile (0x%08X)", static_cast<unsigned>(hr));
    return true;
}

com::ptr<IDispatch> SessionManager::bind_safe_mail_item(IDispatch* item) const
{
    com::ptr<IDispatch> safe_item = create_library_object(outlook_api::progid_SafeMailItem);
    HRESULT hr =
        com::try_invoke(safe_item.get(), L"Item", DISPATCH_PROPERTYPUT, {com::variant(item)}, nullptr);
    if (FAILED(hr))
        throw replay::exception("failed to initialize Redemption::ISafeMailItem, (0x%08X)",
                                static_cast<unsigned>(hr));
    return safe_item;
}

void SessionManager::collect_attachments(IDispatch* item, std::vector<mail_attachment>& attachments,
                                         std::vector<std::wstring>& names, std::vector<int32_t>& unread) const
{
    int32_t count = -1;
    try {
        com::ptr<IDispatch> safe_item = bind_safe_mail_item(item);
        com::ptr<IDispatch> list = com::get(safe_item, L"Attachments").to_dispatch();
        count = com::get(list, L"Count").to_int();
        for (int32_t number = 1; number <= count; ++number) {
            names.emplace_back();
            try {
                com::ptr<IDispatch> attachment =
                    com::get(list, L"Item", {com::variant(number)}).to_dispatch();
                if (!attachment) throw replay::exception("Can't get attachment %d", static_cast<int>(number));
                names.back() = com::get(attachment, L"FileName").to_string();
                const int32_t type = com::get(attachment, L"Type").to_int();
                // Only by-value bytes reach the scanner: an attached item (a forwarded mail) or an OLE
                // object carries content that is never scanned; a link holds no content in the mail.
                if (type != outlook_api::attachment_by_value) {
                    if (type != outlook_api::attachment_by_reference) unread.push_back(number);
                    continue;
                }
                attachments.push_back(read_attachment(attachment, number, names.back()));
            } catch (const replay::exception& e) {
                replay::log_error("%s", e.message().c_str());
                unread.push_back(number);
            }
        }
    } catch (...) {
        replay::log_exception("[rdmn_mng] Failed to get attachments.");
        if (count < 0) throw;
        // The attachment that failed and those after it count as unread.
        const int32_t reached = static_cast<int32_t>(names.size());
        for (int32_t number = std::max(reached, 1); number <= count; ++number) {
            if (number > reached) names.emplace_back();
            unread.push_back(number);
        }
    }
}

std::string SessionManager::export_mime(IDispatch* safe_item)
{
    com::ptr<IDispatch> import_export = import_export_of(safe_item);
    com::ptr<IStream> stream = memory_stream();
    HRESULT hr = com::try_invoke(import_export.get(), L"Export", DISPATCH_METHOD,
                                 {com::variant::unknown(stream.get()),
                                  com::variant(static_cast<int32_t>(outlook_api::export_format_rfc822))},
                                 nullptr);
    if (FAILED(hr)) throw replay::exception("failed to export message (0x%08X)", static_cast<unsigned>(hr));
    HGLOBAL memory = nullptr;
    hr = GetHGlobalFromStream(stream.get(), &memory);
    if (FAILED(hr))
        throw replay::exception("failed to create global from stream (0x%08X)", static_cast<unsigned>(hr));
    // The memory block may be larger than what was written.
    STATSTG status{};
    hr = stream->Stat(&status, STATFLAG_NONAME);
    if (FAILED(hr)) throw replay::exception("failed to get stream stats (0x%08X)", static_cast<unsigned>(hr));
    const SIZE_T size = std::min<ULONGLONG>(status.cbSize.QuadPart, GlobalSize(memory));
    stream_memory_lock locked(memory);
    std::string text;
    if (size && locked.bytes()) text.assign(locked.bytes(), size);
    return text;
}

void SessionManager::import_mime(IDispatch* safe_item, const std::string& text)
{
    com::ptr<IDispatch> import_export = import_export_of(safe_item);
    com::ptr<IStream> stream = memory_stream();
    ULONG written = 0;
    HRESULT hr = static_cast<unsigned long long>(text.size()) > ULONG_MAX
                     ? E_OUTOFMEMORY
                     : stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
    if (SUCCEEDED(hr) && written != text.size()) hr = STG_E_MEDIUMFULL;
    if (FAILED(hr)) throw replay::exception("failed to write stream (0x%08X)", static_cast<unsigned>(hr));
    const LARGE_INTEGER start{};
    com::check_hresult(stream->Seek(start, STREAM_SEEK_SET, nullptr));
    hr = com::try_invoke(import_export.get(), L"Import", DISPATCH_METHOD,
                         {com::variant::unknown(stream.get()),
                          com::variant(static_cast<int32_t>(outlook_api::export_format_rfc822))},
                         nullptr);
    if (FAILED(hr)) throw replay::exception("failed to import message (0x%08X)", static_cast<unsigned>(hr));
}

std::wstring SessionManager::message_id(IDispatch* item) const
{
    com::ptr<IDispatch> safe_item = create_library_object(outlook_api::progid_SafeMailItem);
    com::put(safe_item, L"Item", com::variant(item));
    return field_text(safe_item, outlook_api::PR_INTERNET_MESSAGE_ID);
}

void SessionManager::remove_infected_attachments(IDispatch* item, const scan_result& result) const
{
    replay::log_info("[rdmn_mng] Removing infected attachments.");
    com::ptr<IDispatch> safe_item = bind_safe_mail_item(item);
    const auto& names = result.attachment_names;
    // Names come from the mail: shown on one line of the log, as text.
    auto shown = [](const std::wstring& text) { return util::escape_control_characters_w(text); };
    const auto& unscanned = result.unscanned_numbers;
    int infected = static_cast<int>(result.infected_numbers.size()) - 1;
    for (int position = static_cast<int>(names.size()) - 1; position >= 0; --position) {
        const int32_t number = position + 1;
        if (infected < 0 || result.infected_numbers[infected] != number) {
            if (std::find(unscanned.begin(), unscanned.end(), number) != unscanned.end())
                replay::log_error_w(L"[rdmn_mng] Attachment %d \"%s\" was not scanned.",
                                    static_cast<int>(number), shown(names[position]).c_str());
            else
                replay::log_info_w(L"[rdmn_mng] Attachment %d \"%s\" is Ok.", static_cast<int>(number),
                                   shown(names[position]).c_str());
            continue;
        }
        const std::wstring& file = result.infected_names[infected];
        const std::wstring& threat = result.threat_names[infected];
        const std::wstring logged_file = shown(file);
        const std::wstring logged_threat = shown(threat);
        --infected;
        try {
            com::ptr<IDispatch> list = com::get(safe_item, L"Attachments").to_dispatch();
            const int32_t count = com::get(list, L"Count").to_int();
            if (count < number) {
                replay::log_info_w(
                    L"[rdmn_mng] Can't remove attachment \"%s\", infected by \"%s\", because it's "
                    L"number (%d) is out of email summary attachments count (%d)",
                    logged_file.c_str(), logged_threat.c_str(), static_cast<int>(number),
                    static_cast<int>(count));
                continue;
            }
            com::ptr<IDispatch> attachment = com::get(list, L"Item", {com::variant(number)}).to_dispatch();
            // The position was taken before the scan: the mail may have changed since.
            if (text_of(attachment, L"FileName") != file) {
                replay::log_error_w(L"[rdmn_mng] Attachment %d \"%s\" changed since the scan, not deleted.",
                                    static_cast<int>(number), logged_file.c_str());
                continue;
            }
            replay::log_info_w(L"[rdmn_mng] Attachment %d \"%s\" is infected by \"%s\" and will be deleted.",
                               static_cast<int>(number), logged_file.c_str(), logged_threat.c_str());
            com::call(attachment, L"Delete");
            replay::log_info_w(L"[rdmn_mng] Attachment %d \"%s\" successfully deleted.",
                               static_cast<int>(number), logged_file.c_str());
        } catch (...) {
            replay::log_exception("[rdmn_mng] Failed to delete infected attachment.");
            continue;
        }
        // Only a deletion that happened is told.
        tray::exec(tray::MsgAttachDeleted(file, threat));
    }
    com::call(com::query<IDispatch>(item, outlook_api::IID_MailItem), L"Save");
    replay::log_info("[rdmn_mng] Infected attachments successfully removed.");
}

void SessionManager::prefix_subject(IDispatch* item, const std::wstring& text,
                                    const std::wstring& fallback) const
{
    com::ptr<IDispatch> mail = com::query<IDispatch>(item, outlook_api::IID_MailItem);
    const std::wstring subject = text_of(mail, L"Subject");
    const std::wstring prefixed = (text.empty() ? fallback : text) + L" " + subject;
    com::put(mail, L"Subject", com::variant(prefixed));
    if (text_of(mail, L"Subject") != prefixed)
        com::put(mail, L"Subject", com::variant(fallback + L" " + subject));
    com::call(mail, L"Save");
}

int32_t SessionManager::recipient_renovation_method()
{
    try {
        const std::wstring product_id = config::suite(config::suite_cfg_path()).product_id();
        const replay::registry2_key key = replay::registry2_key::open_subkey(
            replay::registry2_key::open_handle(HKEY_CURRENT_USER),
            L"SOFTWARE\\" + config::brand_folder_name() + L"\\" + product_id, false);
        return static_cast<int32_t>(key.get_dword(L"RecipientRenovationMethod"));
    } catch (...) {
        return 1;
    }
}

com::ptr<IDispatch> SessionManager::library_message(IDispatch* item) const
{
    return com::call(session_, L"GetRDOObjectFromOutlookObject",
                     {com::variant(item), com::variant::boolean(false)})
        .to_dispatch();
}

bool SessionManager::store_recipients(IDispatch* item, address_entries& entries,
                                      recipient_records& records) const
{
    entries.clear();
    records.clear();
    int32_t method = recipient_renovation_method();
    // The library's address entries need its session: without one (its log-on failed) the
    // recipients are kept as the safe recipients, since the import would lose them.
    if (method == 1 && !session_) method = 2;
    if (method == 1) {
        try {
            replay::log_info("[rdmn_mng] store RDOAddressEntries");
            std::vector<com::ptr<IDispatch>> recipients;
            if (!read_recipients(library_message(item),
                                 "[rdmn_mng] failed to obtain Redemption RDORecipients interface",
                                 recipients))
                return false;
            for (const auto& recipient : recipients) {
                const int32_t type = com::get(recipient, L"Type").to_int();
                com::ptr<IDispatch> entry = com::get(recipient, L"AddressEntry").to_dispatch();
                entries.push_back({entry, type});
                log_recipient(L"recipient stored", text_of(recipient, L"Name"),
                              text_of(recipient, L"Address"), type, text_of(entry, L"Type"));
            }
        } catch (...) {
            replay::log_exception("[rdmn_mng] Can't store RDOAddresses, try store RecipList");
            return false;
        }
        return true;
    }
    if (method == 2) {
        try {
            replay::log_info("[rdmn_mng] store SafeRecipients");
            std::vector<com::ptr<IDispatch>> recipients;
            if (!read_recipients(bind_safe_mail_item(item),
                                 "[rdmn_mng] failed to obtain Outlook Recipients interface", recipients))
                return false;
            for (const auto& recipient : recipients) {
                const std::wstring address_type =
                    text_of(com::get(recipient, L"AddressEntry").to_dispatch(), L"Type");
                if (address_type == L"MAPIPDL")
                    throw replay::exception("Can't support distribution list in OL2000");
                const std::wstring name = text_of(recipient, L"Name");
                records.push_back({name, text_of(recipient, L"Address"), address_type,
                                   com::variant(com::get(recipient, L"Type").to_int()), L"'" + name + L"'"});
            }
        } catch (...) {
            replay::log_exception("[rdmn_mng] Can't store RecipList - skip footer");
            return false;
        }
    }
    return true;
}

bool SessionManager::renew_recipients(IDispatch* item, const address_entries& entries,
                                      const recipient_records& records) const
{
    if (!entries.empty() && session_) {
        try {
            replay::log_info("[rdmn_mng] renew RDOAddressEntries");
            com::ptr<IDispatch> message = library_message(item);
            com::ptr<IDispatch> recipients = com::get(message, L"Recipients").to_dispatch();
            if (!recipients) {
                replay::log_error("[rdmn_mng] failed to obtain Redemption RDORecipients interface");
                return false;
            }
            replay::log_info("[rdmn_mng] remove recipients");
            com::call(recipients, L"Clear");
            replay::log_info("[rdmn_mng] addresses count: %d", static_cast<int>(entries.size()));
            for (size_t i = 0; i < entries.size(); ++i) {
                const address_entry& stored = entries[i];
                replay::log_info("[rdmn_mng] adding recipient %d", static_cast<int>(i));
                log_recipient(L"adding recipient", text_of(stored.entry, L"Name"),
                              text_of(stored.entry, L"Address"), stored.type, text_of(stored.entry, L"Type"));
                replay::log_info("[rdmn_mng] cast to variant");
                const com::variant entry(stored.entry.get());
                replay::log_info("[rdmn_mng] adding to recipients");
                com::ptr<IDispatch> recipient = com::call(recipients, L"Add", {entry}).to_dispatch();
                replay::log_info("[rdmn_mng] setup type");
                com::put(recipient, L"Type", com::variant(stored.type));
                replay::log_info("[rdmn_mng] resolving");
                com::call(recipient, L"Resolve");
                log_recipient(L"recipient successfully added", text_of(recipient, L"Name"),
                              text_of(recipient, L"Address"), com::get(recipient, L"Type").to_int(),
                              text_of(com::get(recipient, L"AddressEntry").to_dispatch(), L"Type"));
            }
            com::call(message, L"Save");
            replay::log_info("[rdmn_mng] RDOAddressEntries was successfully renovated.");
        } catch (...) {
            replay::log_exception("[rdmn_mng] Can't renew RDOAddresses");
            return false;
        }
        return true;
    }
    if (!records.empty()) {
        try {
            replay::log_info("[rdmn_mng] renew SafeRecipients");
            com::ptr<IDispatch> recipients = com::get(bind_safe_mail_item(item), L"Recipients").to_dispatch();
            for (int32_t number = com::get(recipients, L"Count").to_int(); number >= 1; --number)
                com::call(recipients, L"Remove", {com::variant(number)});
            for (const recipient_record& stored : records) {
                com::ptr<IDispatch> recipient =
                    com::call(recipients, L"AddEx",
                              {com::variant(stored.name), com::variant(stored.address),
                               com::variant(stored.address_type), stored.type})
                        .to_dispatch();
                replay::log_info_w(L"[rdmn_mng] add recipient: %s, address: %s, AddressType: %s, type: %d",
                                   text_of(recipient, L"Name").c_str(),
                                   text_of(recipient, L"Address").c_str(), stored.address_type.c_str(),
                                   static_cast<int>(com::get(recipient, L"Type").to_int()));
                com::call(recipient, L"Resolve");
            }
            replay::log_info("[rdmn_mng] SafeRecipients was successfully renovated.");
        } catch (...) {
            replay::log_exception("[rdmn_mng] Can't renew SafeRecipients");
            return false;
        }
    }
    return true;
}
