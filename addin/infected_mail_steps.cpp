/*
 * Carries out the steps for a mail found infected and chooses its subject prefix.
 * act_on_infected_mail drives an infected_mail_steps object, whose implementation here forwards to
 * the session manager, the banner code and the localisation. Whether the banner was translated is
 * passed on to the prefix choice, so banner and subject use matching languages.
 */
#include "infected_mail_steps.h"

#include "SessionManager.h"
#include "add_forehead_to_infected_message.h"
#include "config/folders.h"
#include "localization.h"
#include "replay/log.h"

namespace {

const wchar_t* const fallback_prefix = L"*** INFECTED ***";

class session_steps : public infected_mail_steps {
public:
    void remove_infected_attachments(IDispatch* item, const scan_result& result) override
    {
        SessionManager::instance().remove_infected_attachments(item, result);
    }
    bool add_banner(IDispatch* item, const scan_result& result) override
    {
        const auto access = make_forehead_mail_access();
        return add_forehead_to_infected_message(*access, item, result.infected_names, result.threat_names)
            .translated;
    }
    // Empty for a key no language has: the caller has a text of its own for that.
    std::wstring translate(const std::wstring& key) override
    {
        std::wstring text;
        return get_localization().find_text(key, text) ? text : std::wstring();
    }
    std::wstring product_name() override { return config::product_name(); }
    void prefix_subject(IDispatch* item, const std::wstring& text, const std::wstring& fallback) override
    {
        SessionManager::instance().prefix_subject(item, text, fallback);
    }
};

} // namespace

std::unique_ptr<infected_mail_steps> make_infected_mail_steps()
{
    return std::make_unique<session_steps>();
}

std::wstring infected_subject_prefix(infected_mail_steps& steps, bool translated_banner)
{
    // An English banner, or none at all, goes with the fixed English prefix.
    if (!translated_banner) return fallback_prefix;
    std::wstring text;
    try {
        text = steps.translate(L"MAIL_INFECTED");
    } catch (...) {
        replay::log_exception("MAIL_INFECTED lookup failed");
    }
    if (text.empty()) return fallback_prefix;
    const std::wstring placeholder = L"|ProductName|";
    const std::wstring name = steps.product_name();
    // The search resumes after the inserted name, so a name that itself contained the placeholder
    // would not be expanded again and the loop ends.
    for (size_t at = text.find(placeholder); at != std::wstring::npos;
         at = text.find(placeholder, at + name.size()))
        text.replace(at, placeholder.size(), name);
    return text;
}

void act_on_infected_mail(infected_mail_steps& steps, IDispatch* item, const scan_result& result,
                          replay::log_dispatcher& log)
{
    // Stays false if either step below throws, which selects the fixed prefix.
    bool translated = false;
    try {
        // Removal comes first: if it throws, the banner, which says the attachments were removed,
        // is not added.
        steps.remove_infected_attachments(item, result);
        translated = steps.add_banner(item, result);
    } catch (...) {
        // Catches everything, since COM failures such as _com_error do not derive from
        // std::exception; the subject step still runs.
        replay::log_exception("score result processing failed", &log);
    }
    try {
        steps.prefix_subject(item, infected_subject_prefix(steps, translated), fallback_prefix);
    } catch (...) {
        replay::log_exception("score result processing failed", &log);
    }
}
