#pragma once
// Puts the warning banner into a mail whose infected attachments were removed: the item
// is saved, exported as MIME text through the security library, changed by the banner
// and imported back, its recipients kept across the import. Outlook's thread.
#include <objbase.h>

#include <memory>
#include <string>
#include <vector>

#include "com/ptr.h"

// What the insertion needs of the security library, of the mail's recipients and of the
// banner; one object per mail (it holds the recipients stored for it).
class forehead_mail_access {
public:
    virtual ~forehead_mail_access() = default;

    // A safe mail item bound to the Outlook item; throws when it cannot be bound.
    virtual com::ptr<IDispatch> bind_safe_mail_item(IDispatch* item) = 0;
    // The import loses the recipients: they are stored before and renewed after it.
    // False when that is not possible.
    virtual bool store_recipients(IDispatch* item) = 0;
    virtual bool renew_recipients(IDispatch* item) = 0;
    // The MIME text with the banner (forehead::add); empty leaves the mail as it is.
    virtual std::string add_forehead(const std::string& text, const std::vector<std::wstring>& names,
                                     const std::vector<std::wstring>& threats, bool& translated) = 0;
};

// Over the session manager (which keeps the recipients for this mail) and the process's
// banner.
std::unique_ptr<forehead_mail_access> make_forehead_mail_access();

// What the change of one mail did.
struct forehead_result {
    bool added = false;      // the mail holds the banner now and was saved
    bool translated = false; // the banner's texts (and the subject's prefix) are the translated ones
};

// The whole change of one mail; every failure throws (the mail then keeps no banner). A mail
// the banner leaves as it was (signed, a news post, over a bound, no text part to hold it) is
// not imported: `added` stays false and it is never logged as done.
forehead_result add_forehead_to_infected_message(forehead_mail_access& access, IDispatch* item,
                                                 const std::vector<std::wstring>& names,
                                                 const std::vector<std::wstring>& threats);
