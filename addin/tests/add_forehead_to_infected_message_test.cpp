// One mail's banner insertion against an Outlook item and a safe mail item played by
// table-driven COM objects: the order of the steps, the bytes that go back, and the
// failure of each step.
#include "add_forehead_to_infected_message.h"

#include <gtest/gtest.h>

#include <comdef.h>

#include <string>
#include <vector>

#include "com/outlook_api.h"
#include "forehead.h"
#include "replay/unicode.h"
#include "tests/support/captured_log.h"
#include "tests/support/exception_message.h"
#include "tests/support/fake_dispatch.h"
#include "tests/support/sample_mails.h"

using addin_test::fake_dispatch;

namespace {

const std::vector<std::wstring> names{L"report.doc"};
const std::vector<std::wstring> threats{L"Eicar"};

std::wstring installed_languages()
{
    return replay::unicode::to_wide(ADDIN_LANGUAGES_DIR, CP_UTF8) + L"\\";
}

// Accepts just the argument pair that export and import are to be called with: an object in slot 0
// and the RFC 822 format number in slot 1. Another count, type or format gives null, which both
// fakes turn into E_INVALIDARG, so a wrong call from the insertion fails the test instead of
// passing unnoticed.
ISequentialStream* stream_argument(const std::vector<VARIANT*>& arguments)
{
    if (arguments.size() != 2 || V_VT(arguments[0]) != VT_UNKNOWN || V_VT(arguments[1]) != VT_I4 ||
        V_I4(arguments[1]) != outlook_api::export_format_rfc822)
        return nullptr;
    ISequentialStream* stream = nullptr;
    V_UNKNOWN(arguments[0])->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream));
    // Carries the reference QueryInterface added, so each caller releases it; still null when the
    // object has no such interface.
    return stream;
}

// The library and the mail as the insertion sees them; every step recorded in order.
class recorded_mail : public forehead_mail_access {
public:
    explicit recorded_mail(const forehead& banner) : banner_(banner) {}

    // One list for both fakes and the overrides below, so its order is the order of steps across
    // all of them; the fakes add entries such as "MailItem.Save".
    std::vector<std::string> calls;
    std::string mime;
    std::string imported;
    // The defaults let every step succeed; a test changes one to make that step fail. The lambdas
    // read the results at call time, so a change made after the object exists still counts.
    bool stored = true;
    bool renewed = true;
    bool import_export = true;
    HRESULT save_result = S_OK;
    HRESULT export_result = S_OK;
    HRESULT import_result = S_OK;

    com::ptr<IDispatch> item()
    {
        // The lambda holds `this`, so the returned object must not be called after this
        // recorded_mail is gone.
        return fake_dispatch::make(
            "MailItem", calls,
            {{L"Save", [this](const std::vector<VARIANT*>&, VARIANT*) { return save_result; }}});
    }

    com::ptr<IDispatch> bind_safe_mail_item(IDispatch*) override
    {
        calls.push_back("bind");
        // Without the second id the fake refuses the import-export interface, which is how the
        // missing-interface case is played; Export and Import stay in the table all the same.
        std::vector<IID> interfaces{outlook_api::IID_SafeMailItem};
        if (import_export) interfaces.push_back(outlook_api::IID_ImportExport);
        return fake_dispatch::make("SafeMailItem", calls,
                                   {{L"Export",
                                     [this](const std::vector<VARIANT*>& arguments, VARIANT*) {
                                         ISequentialStream* stream = stream_argument(arguments);
                                         if (!stream) return E_INVALIDARG;
                                         ULONG written = 0;
                                         if (SUCCEEDED(export_result))
                                             stream->Write(mime.data(), static_cast<ULONG>(mime.size()),
                                                           &written);
                                         stream->Release();
                                         return export_result;
                                     }},
                                    {L"Import",
                                     [this](const std::vector<VARIANT*>& arguments, VARIANT*) {
                                         ISequentialStream* stream = stream_argument(arguments);
                                         if (!stream) return E_INVALIDARG;
                                         char buffer[4096];
                                         ULONG read = 0;
                                         // Reads in pieces of up to 4096 bytes until a read brings
                                         // nothing. A short last read may return S_FALSE, which
                                         // SUCCEEDED accepts, so its bytes are kept too: 5000
                                         // bytes can arrive as 4096 and 904.
                                         while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read)
                                             imported.append(buffer, read);
                                         stream->Release();
                                         return import_result;
                                     }}},
                                   interfaces);
    }
    bool store_recipients(IDispatch*) override
    {
        calls.push_back("store recipients");
        return stored;
    }
    bool renew_recipients(IDispatch*) override
    {
        calls.push_back("renew recipients");
        return renewed;
    }
    std::string add_forehead(const std::string& text, const std::vector<std::wstring>& names,
                             const std::vector<std::wstring>& threats, bool& translated) override
    {
        // The real banner code runs here, so the bytes handed to Import are what forehead makes of
        // the mail and not a canned text.
        calls.push_back("banner");
        return banner_.add(text, names, threats, translated);
    }

private:
    const forehead& banner_;
};

std::unique_ptr<Product::Localization> installed_english()
{
    auto localization = std::make_unique<Product::Localization>();
    localization->load(installed_languages(), L"EN");
    return localization;
}

class add_forehead_test : public ::testing::Test {
protected:
    test_support::captured_log log_;
    std::unique_ptr<Product::Localization> english_ = installed_english();
    forehead banner_{*english_, L"Marrowby ZeduZadezORO"};
};

} // namespace

TEST_F(add_forehead_test, exports_changes_and_imports_the_mail_keeping_its_8bit_bytes)
{
    recorded_mail mail(banner_);
    mail.mime = addin_test::sample("latin1_8bit.eml");
    const forehead_result result = add_forehead_to_infected_message(mail, mail.item().get(), names, threats);

    EXPECT_TRUE(result.added);
    EXPECT_TRUE(result.translated);
    // The mail is saved before anything is read from it and again at the end, after the import and
    // the renewed recipients.
    EXPECT_EQ(
        (std::vector<std::string>{"MailItem.Save", "store recipients", "bind", "SafeMailItem.Export",
                                  "banner", "SafeMailItem.Import", "renew recipients", "MailItem.Save"}),
        mail.calls);
    bool again = false;
    // Running the banner again over the exported text must give the imported bytes exactly:
    // nothing was lost or recoded on the way through the streams.
    EXPECT_EQ(banner_.add(mail.mime, names, threats, again), mail.imported);
    // \xe9 is é as one Latin-1 byte; a detour through UTF-8 would leave \xc3\xa9 and the search
    // would fail.
    EXPECT_NE(std::string::npos, mail.imported.find("Das Caf\xe9 am Dom"));
    EXPECT_NE(std::string::npos, mail.imported.find("Infected attachments were removed from this message: "));
    EXPECT_TRUE(log_.has_line("[qlol_hlp] Add forehead to infected message.")) << log_.dump();
    EXPECT_TRUE(log_.has_line("[qlol_hlp] Forehead successfully added to infected message.")) << log_.dump();
}

TEST_F(add_forehead_test, leaves_a_mail_that_may_not_be_changed_as_it_is)
{
    recorded_mail mail(banner_);
    // For a signed mail the banner code returns an empty text, and the insertion ends there
    // without an error: no import, no renewed recipients, no second save.
    mail.mime = addin_test::sample("signed.eml");
    const forehead_result result = add_forehead_to_infected_message(mail, mail.item().get(), names, threats);
    EXPECT_FALSE(result.added);
    EXPECT_FALSE(result.translated);
    EXPECT_EQ((std::vector<std::string>{"MailItem.Save", "store recipients", "bind", "SafeMailItem.Export",
                                        "banner"}),
              mail.calls);
    EXPECT_TRUE(mail.imported.empty());
    EXPECT_TRUE(log_.has_line("[qlol_hlp] Forehead not added: the message is left unchanged."))
        << log_.dump();
    EXPECT_FALSE(log_.has_line("[qlol_hlp] Forehead successfully added to infected message.")) << log_.dump();
}

TEST_F(add_forehead_test, stops_at_the_step_that_fails)
{
    // Each count is the length of the full sequence up to and including the failing step. A failed
    // import gives 6: save, store, bind, export, banner, import. The missing interface gives 3,
    // since it is noticed after the bind and before an export.
    const struct {
        const char* what;
        std::function<void(recorded_mail&)> arrange;
        const char* error;
        size_t calls; // made before the failure stopped it
    } cases[] = {
        {"recipients not stored", [](recorded_mail& m) { m.stored = false; },
         "failed to store recipients or distribution list in OL2000 - skip forehead addition", 2},
        {"no import-export interface", [](recorded_mail& m) { m.import_export = false; },
         "failed to get Redemption::IImportExport interface", 3},
        {"export fails", [](recorded_mail& m) { m.export_result = E_FAIL; },
         "failed to export message (0x80004005)", 4},
        {"import fails", [](recorded_mail& m) { m.import_result = E_ACCESSDENIED; },
         "failed to import message (0x80070005)", 6},
        {"recipients not renewed", [](recorded_mail& m) { m.renewed = false; }, "failed to renew recipients",
         7},
    };
    for (const auto& c : cases) {
        // A new mail for each case, so its call list starts empty and one case's failure does not
        // carry into the next.
        recorded_mail mail(banner_);
        mail.mime = addin_test::sample("alternative_qp.eml");
        c.arrange(mail);
        EXPECT_EQ(c.error, test_support::message_of([&] {
                      add_forehead_to_infected_message(mail, mail.item().get(), names, threats);
                  }))
            << c.what;
        EXPECT_EQ(c.calls, mail.calls.size()) << c.what;
    }
    EXPECT_FALSE(log_.has_line("[qlol_hlp] Forehead successfully added to infected message.")) << log_.dump();

    // A failing first save comes out as _com_error, not as one of the text errors above, and stops
    // before the recipients are touched.
    recorded_mail unsaved(banner_);
    unsaved.save_result = E_FAIL;
    EXPECT_THROW(add_forehead_to_infected_message(unsaved, unsaved.item().get(), names, threats), _com_error);
    EXPECT_EQ(std::vector<std::string>{"MailItem.Save"}, unsaved.calls);
}
