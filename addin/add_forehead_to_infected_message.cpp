/*
 * Runs the change of one mail as a fixed sequence of steps over an access object, so the sequence
 * itself holds no session state. The free function saves the item, has its recipients stored,
 * takes the MIME text out, through the banner and back in, then has the recipients renewed and
 * saves again. The object made here forwards to the session manager and the banner, and both
 * recipient calls must go to the same object.
 */
#include "add_forehead_to_infected_message.h"

#include "SessionManager.h"
#include "com/dispatch.h"
#include "forehead.h"
#include "replay/exception.h"
#include "replay/log.h"

namespace {

class session_access : public forehead_mail_access {
public:
    com::ptr<IDispatch> bind_safe_mail_item(IDispatch* item) override
    {
        return SessionManager::instance().bind_safe_mail_item(item);
    }
    bool store_recipients(IDispatch* item) override
    {
        return SessionManager::instance().store_recipients(item, entries_, records_);
    }
    bool renew_recipients(IDispatch* item) override
    {
        return SessionManager::instance().renew_recipients(item, entries_, records_);
    }
    std::string add_forehead(const std::string& text, const std::vector<std::wstring>& names,
                             const std::vector<std::wstring>& threats, bool& translated) override
    {
        return forehead::instance().add(text, names, threats, translated);
    }

private:
    // The same two members go to the storing and the renewing call, which is how the recipients
    // get across the import between them.
    SessionManager::address_entries entries_;
    SessionManager::recipient_records records_;
};

} // namespace

std::unique_ptr<forehead_mail_access> make_forehead_mail_access()
{
    return std::make_unique<session_access>();
}

forehead_result add_forehead_to_infected_message(forehead_mail_access& access, IDispatch* item,
                                                 const std::vector<std::wstring>& names,
                                                 const std::vector<std::wstring>& threats)
{
    forehead_result result;
    replay::log_info("[qlol_hlp] Add forehead to infected message.");
    com::call(item, L"Save");
    if (!access.store_recipients(item))
        throw replay::exception(
            "failed to store recipients or distribution list in OL2000 - skip forehead addition");
    com::ptr<IDispatch> safe_item = access.bind_safe_mail_item(item);
    // The exported bytes go to the banner and back as they are: a mail's 8-bit text is in
    // its own charsets, not in UTF-8.
    const std::string text = SessionManager::export_mime(safe_item.get());
    const std::string changed = access.add_forehead(text, names, threats, result.translated);
    // The banner gives the text back as it was when no part took a banner.
    if (changed.empty() || changed == text) {
        replay::log_info("[qlol_hlp] Forehead not added: the message is left unchanged.");
        return result;
    }
    SessionManager::import_mime(safe_item.get(), changed);
    // The recipients go back before the last save; a failure throws and that save is not reached.
    if (!access.renew_recipients(item)) throw replay::exception("failed to renew recipients");
    com::call(item, L"Save");
    replay::log_info("[qlol_hlp] Forehead successfully added to infected message.");
    result.added = true;
    return result;
}
