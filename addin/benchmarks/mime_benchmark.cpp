// A 20 MiB mail (plain and HTML parts and a 15 MiB base64 attachment) through the MIME
// model and the warning banner: parse, write (to_lines) and banner insertion, time and
// peak memory, against decoding and re-encoding the attachment alone with the same codecs
// in the same run. Prints its figures; never part of the test run.
#include <windows.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "Product/Localization.h"
#include "forehead.h"
#include "replay/coding/translate.h"
#include "replay/internet/message2.h"
#include "replay/unicode.h"
#include "tests/support/samples.h"

namespace translate = replay::coding::translate;
using replay::internet::message2;

// Every allocation of the program is counted: the bytes held now and the most held since
// the last reset.
namespace {
std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

void* counted(size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    const size_t now = held += _msize(block);
    for (size_t top = peak; now > top && !peak.compare_exchange_weak(top, now);) {
    }
    return block;
}

void uncounted(void* block) noexcept
{
    if (!block) return;
    held -= _msize(block);
    std::free(block);
}
} // namespace

void* operator new(size_t size)
{
    return counted(size);
}
void* operator new[](size_t size)
{
    return counted(size);
}
void operator delete(void* block) noexcept
{
    uncounted(block);
}
void operator delete[](void* block) noexcept
{
    uncounted(block);
}
void operator delete(void* block, size_t) noexcept
{
    uncounted(block);
}
void operator delete[](void* block, size_t) noexcept
{
    uncounted(block);
}

namespace {

constexpr size_t attachment_size = 15 * 1024 * 1024;
const std::vector<std::wstring> names{L"report.doc"};
const std::vector<std::wstring> threats{L"Eicar"};

std::string base64_lines(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size() / 57 * 78 + 80);
    for (size_t at = 0; at < bytes.size(); at += 57) {
        text += translate::base64_encode(std::string_view(bytes).substr(at, 57));
        text += "\r\n";
    }
    return text;
}

std::string make_mail()
{
    std::string bytes(attachment_size, '\0');
    unsigned state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    std::string paragraph;
    for (int i = 0; i < 40; ++i)
        paragraph += "Line " + std::to_string(i) + " of the letter, with a few words and =C3=A9 accents.\r\n";
    return "From: Ann Example <ann@example.test>\r\nTo: Bob Example <bob@example.test>\r\n"
           "Subject: Large attachment\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
           "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
           "--inner\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
           "quoted-printable\r\n\r\n" +
           paragraph +
           "\r\n--inner\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: "
           "quoted-printable\r\n"
           "\r\n<html><body>\r\n" +
           paragraph +
           "</body></html>\r\n--inner--\r\n\r\n--outer\r\n"
           "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
           base64_lines(bytes) + "\r\n--outer--\r\n";
}

// The attachment's base64 text within the mail.
std::string_view attachment_text(const std::string& mail)
{
    const size_t start = mail.find("\r\n\r\n", mail.find("filename=\"data.bin\"")) + 4;
    return std::string_view(mail).substr(start, mail.rfind("\r\n--outer--") - start);
}

std::wstring languages_folder()
{
    return replay::unicode::to_wide(ADDIN_LANGUAGES_DIR, CP_UTF8) + L"\\";
}

// The operations measured; each keeps what it made until it returns.
std::map<std::string, std::function<void(const std::string& mail, const forehead& banner)>> operations()
{
    return {
        {"decode",
         [](const std::string& mail, const forehead&) {
             std::string bytes;
             translate::base64_decode(attachment_text(mail), bytes);
         }},
        {"decode+encode",
         [](const std::string& mail, const forehead&) {
             std::string bytes;
             translate::base64_decode(attachment_text(mail), bytes);
             std::vector<std::string> lines;
             for (size_t at = 0; at < bytes.size(); at += 57)
                 lines.push_back(translate::base64_encode(std::string_view(bytes).substr(at, 57)));
         }},
        {"parse",
         [](const std::string& mail, const forehead&) {
             message2 message;
             message.from_text(mail);
         }},
        {"parse+to_lines",
         [](const std::string& mail, const forehead&) {
             message2 message;
             message.from_text(mail);
             const std::vector<std::string> lines = message.to_lines();
         }},
        {"insert",
         [](const std::string& mail, const forehead& banner) {
             const std::string text = banner.insert(mail, banner.translated_texts(), names, threats);
             if (text.size() < mail.size())
                 std::printf("insert gave %u bytes\n", static_cast<unsigned>(text.size()));
         }},
    };
}

} // namespace

int main()
{
    const std::string mail = make_mail();
    std::printf("mail %.1f MiB, attachment %.1f MiB as %.1f MiB of base64\n",
                static_cast<double>(mail.size()) / (1024.0 * 1024.0),
                static_cast<double>(attachment_size) / (1024.0 * 1024.0),
                static_cast<double>(attachment_text(mail).size()) / (1024.0 * 1024.0));
    Product::Localization localization;
    localization.load(languages_folder(), L"EN");
    const forehead banner(localization, L"Marrowby ZeduZadezORO");

    std::map<std::string, double> medians;
    std::map<std::string, double> peaks;
    for (const auto& operation : operations()) {
        const auto values = test_support::time_runs(5, 1000, [&](int) { operation.second(mail, banner); });
        const test_support::spread spread = test_support::spread_of(values);
        test_support::print_spread(operation.first.c_str(), spread, "ms");
        medians[operation.first] = spread.median;
        const size_t before = held;
        peak = before;
        operation.second(mail, banner);
        peaks[operation.first] = static_cast<double>(peak - before) / (1024.0 * 1024.0);
    }
    // to_lines alone, on a message parsed before.
    {
        message2 message;
        message.from_text(mail);
        const auto values =
            test_support::time_runs(5, 1000, [&](int) { const auto lines = message.to_lines(); });
        const test_support::spread spread = test_support::spread_of(values);
        test_support::print_spread("to_lines", spread, "ms");
        medians["to_lines"] = spread.median;
        const size_t before = held;
        peak = before;
        {
            const auto lines = message.to_lines();
        }
        peaks["to_lines"] = static_cast<double>(peak - before) / (1024.0 * 1024.0);
    }
    std::printf("\npeak memory allocated beyond the mail text (%.1f MiB):\n",
                static_cast<double>(mail.size()) / (1024.0 * 1024.0));
    for (const auto& entry : peaks) std::printf("  %-16s %7.1f MiB\n", entry.first.c_str(), entry.second);

    const double encode = medians["decode+encode"] - medians["decode"];
    std::printf("\nratios: time parse/decode %.2f, to_lines/encode %.2f, insert/(decode+encode) %.2f; "
                "memory parse/decode %.2f, to_lines/encode %.2f, insert/(decode+encode) %.2f\n",
                medians["parse"] / medians["decode"], medians["to_lines"] / encode,
                medians["insert"] / medians["decode+encode"], peaks["parse"] / peaks["decode"],
                peaks["to_lines"] / (peaks["decode+encode"] - peaks["decode"]),
                peaks["insert"] / peaks["decode+encode"]);
    return 0;
}
