// What is done to an infected mail: every step in order, and the subject always prefixed,
// whatever fails before.
#include "infected_mail_steps.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each recorded step notes its name before it can throw, so a failing step still shows in calls.
// The mail pointer is not touched in any override, which is why the test can pass nullptr.
class recorded_steps : public infected_mail_steps {
public:
    std::vector<std::string> calls;
    bool fail_removal = false;
    bool fail_banner = false;
    // What add_banner returns. False stands for the built-in banner, after which no translation is
    // expected to be looked up.
    bool translated = true;
    bool lookup_fails = false;
    std::wstring translation = L"*** |ProductName| FOUND A VIRUS ***";
    std::wstring subject_text;
    std::wstring subject_fallback;

    void remove_infected_attachments(IDispatch*, const scan_result&) override
    {
        calls.push_back("remove");
        if (fail_removal) throw std::runtime_error("removal failed");
    }
    bool add_banner(IDispatch*, const scan_result&) override
    {
        calls.push_back("banner");
        if (fail_banner) throw std::runtime_error("banner failed");
        return translated;
    }
    std::wstring translate(const std::wstring& key) override
    {
        calls.push_back("translate");
        EXPECT_EQ(L"MAIL_INFECTED", key);
        if (lookup_fails) throw std::runtime_error("No default language is set.");
        return translation;
    }
    // Not noted in calls, so the expected lists say nothing about when or how often the name is
    // asked for.
    std::wstring product_name() override { return L"Marrowby ZeduZadezORO"; }
    void prefix_subject(IDispatch*, const std::wstring& text, const std::wstring& fallback) override
    {
        calls.push_back("subject");
        subject_text = text;
        subject_fallback = fallback;
    }
};

} // namespace

TEST(infected_mail, is_always_marked_in_its_subject_whatever_failed_before)
{
    const struct {
        const char* what;
        bool fail_removal;
        bool fail_banner;
        bool translated;
        bool lookup_fails;
        // Rows whose prefix must not come from the translation hold a text unlike any expected
        // prefix (L"x", L"unused"), so using it by mistake would show.
        const wchar_t* translation;
        // A failed removal skips the banner and the translation, a failed banner skips the
        // translation, and "subject" ends every list.
        std::vector<std::string> calls;
        // The text handed over as the prefix. Every placeholder is replaced: "|ProductName|:
        // |ProductName|" gives the product name twice. An empty translation counts as none and
        // gives the built-in text.
        const wchar_t* prefix;
    } cases[] = {
        {"all well, translated banner",
         false,
         false,
         true,
         false,
         L"*** |ProductName| FOUND A VIRUS ***",
         {"remove", "banner", "translate", "subject"},
         L"*** Marrowby ZeduZadezORO FOUND A VIRUS ***"},
        {"built-in banner",
         false,
         false,
         false,
         false,
         L"unused",
         {"remove", "banner", "subject"},
         L"*** INFECTED ***"},
        {"removal fails", true, false, true, false, L"x", {"remove", "subject"}, L"*** INFECTED ***"},
        {"banner fails",
         false,
         true,
         true,
         false,
         L"x",
         {"remove", "banner", "subject"},
         L"*** INFECTED ***"},
        {"lookup fails",
         false,
         false,
         true,
         true,
         L"x",
         {"remove", "banner", "translate", "subject"},
         L"*** INFECTED ***"},
        {"empty translation",
         false,
         false,
         true,
         false,
         L"",
         {"remove", "banner", "translate", "subject"},
         L"*** INFECTED ***"},
        {"placeholder twice",
         false,
         false,
         true,
         false,
         L"|ProductName|: |ProductName|",
         {"remove", "banner", "translate", "subject"},
         L"Marrowby ZeduZadezORO: Marrowby ZeduZadezORO"},
    };
    for (const auto& c : cases) {
        // A new recorder for each row, since calls only grows.
        recorded_steps steps;
        steps.fail_removal = c.fail_removal;
        steps.fail_banner = c.fail_banner;
        steps.translated = c.translated;
        steps.lookup_fails = c.lookup_fails;
        steps.translation = c.translation;
        replay::log_dispatcher log;
        scan_result result;
        // The exceptions thrown by the steps must stay inside this call. One that got out would
        // end the test here and leave the remaining rows unchecked.
        act_on_infected_mail(steps, nullptr, result, log);
        EXPECT_EQ(c.calls, steps.calls) << c.what;
        EXPECT_EQ(c.prefix, steps.subject_text) << c.what;
        // The fallback is the English text even in the row whose prefix was translated.
        EXPECT_EQ(L"*** INFECTED ***", steps.subject_fallback) << c.what;
    }
}
