#pragma once
// What is done to a mail found infected, in Outlook's thread: (a) its infected attachments
// are removed, (b) a warning banner is put into it, (c) the subject prefix is chosen and
// (d) the subject is prefixed. (a) and (b) go together; (c) and (d) run even when they
// failed, so an infected mail is always marked.
#include <objbase.h>

#include <memory>
#include <string>

#include "replay/log_dispatcher.h"
#include "scan_result.h"

class infected_mail_steps {
public:
    virtual ~infected_mail_steps() = default;

    virtual void remove_infected_attachments(IDispatch* item, const scan_result& result) = 0;
    // True when the banner used the translated texts.
    virtual bool add_banner(IDispatch* item, const scan_result& result) = 0;
    // The text of a key in the add-in's language; throws when there is none.
    virtual std::wstring translate(const std::wstring& key) = 0;
    virtual std::wstring product_name() = 0;
    virtual void prefix_subject(IDispatch* item, const std::wstring& text, const std::wstring& fallback) = 0;
};

// The steps over the session manager, the banner and the add-in's localisation.
std::unique_ptr<infected_mail_steps> make_infected_mail_steps();

// Runs (a) to (d); failures are logged as "score result processing failed".
void act_on_infected_mail(infected_mail_steps& steps, IDispatch* item, const scan_result& result,
                          replay::log_dispatcher& log);

// The subject prefix: "MAIL_INFECTED" with |ProductName| replaced when the banner was
// translated; "*** INFECTED ***" otherwise or when the lookup fails or gives nothing.
std::wstring infected_subject_prefix(infected_mail_steps& steps, bool translated_banner);
