// Mails through the banner step (parse, banner, write: forehead::insert) against a plain
// decode of the same bytes in the same run: a mail with a 50 MiB base64 attachment and a
// 50 MiB quoted-printable text of short lines. Time (min/median/max) and peak memory
// allocated beyond the mail, printed with their ratios (aims: memory at most twice the
// mail, time at most twice the decode). Never part of the test run.
#include <windows.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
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
// Atomic because allocations may come from several threads at once.
std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

// A request for zero bytes takes one, since operator new must return a non-null pointer while
// malloc may give null for zero.
void* counted(size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    // Counts the block's real size, which can be larger than the request; uncounted subtracts the
    // same figure.
    const size_t now = held += _msize(block);
    // Raises the peak without a lock. A failed exchange reloads `top`: with now at 10 and the peak
    // at 8 it stores 10, but if another thread has just stored 12, `top` becomes 12 and the loop
    // ends.
    for (size_t top = peak; now > top && !peak.compare_exchange_weak(top, now);) {
    }
    return block;
}

void uncounted(void* block) noexcept
{
    if (!block) return;
    // The size has to be read while the block still exists, so this comes before the free.
    held -= _msize(block);
    std::free(block);
}
} // namespace

// Replacing the global operators also catches what the standard strings and vectors allocate;
// direct malloc calls are not counted. New and delete must be replaced together, or blocks would
// be subtracted that were never added.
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
// The passed size is ignored, because it can be smaller than the block size that was added.
void operator delete(void* block, size_t) noexcept
{
    uncounted(block);
}
void operator delete[](void* block, size_t) noexcept
{
    uncounted(block);
}

namespace {

constexpr size_t mebibyte = 1024 * 1024;
const std::vector<std::wstring> names{L"report.doc"};
const std::vector<std::wstring> threats{L"Eicar"};

const char* const head = "From: Ann Example <ann@example.test>\r\nTo: Bob Example <bob@example.test>\r\n"
                         "Subject: Large mail\r\nMIME-Version: 1.0\r\n";

std::string random_bytes(size_t size)
{
    std::string bytes(size, '\0');
    // A xorshift generator with a fixed start value, so every run of the program measures the same
    // bytes. The start must not be zero, or the state would stay zero.
    unsigned state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return bytes;
}

// Plain text and HTML, and a 50 MiB attachment in base64 lines.
std::string attachment_mail()
{
    const std::string bytes = random_bytes(50 * mebibyte);
    std::string text = std::string(head) +
                       "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
                       "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
                       "--inner\r\nContent-Type: text/plain; charset=utf-8\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n\r\nThe data, as promised.\r\n"
                       "--inner\r\nContent-Type: text/html; charset=utf-8\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                       "<html><body><p>The data, as promised.</p></body></html>\r\n--inner--\r\n\r\n"
                       "--outer\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n";
    // 57 bytes become 76 base64 characters, 78 with the line break. 50 MiB make 919803 full lines
    // and 29 bytes over, whose 42 characters fit into the extra 100, so the appends below do not
    // reallocate.
    text.reserve(text.size() + bytes.size() / 57 * 78 + 100);
    // 57 is a multiple of three, so padding can occur only in the last line.
    for (size_t at = 0; at < bytes.size(); at += 57) {
        text += translate::base64_encode(std::string_view(bytes).substr(at, 57));
        text += "\r\n";
    }
    return text + "--outer--\r\n";
}

// 50 MiB of quoted-printable text in lines of a few words (some beginning with "--") beside
// a small attachment.
std::string short_lines_mail()
{
    std::string text = std::string(head) +
                       "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n--outer\r\n"
                       "Content-Type: text/plain; charset=iso-8859-1\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    // The loop stops at the first line that reaches 50 MiB, so the text overshoots by less than
    // one line, well within the extra 1000.
    text.reserve(50 * mebibyte + 1000);
    for (unsigned line = 0; text.size() < 50 * mebibyte; ++line)
        text += line % 8 ? "Line " + std::to_string(line) + ", caf=E9 =3D ok.\r\n"
                         : std::string("-- quoted --\r\n");
    return text + "--outer\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\n--outer--\r\n";
}

// The plain decode the step is held against: the payload's transfer decoding into one string.
void decode(const std::string& mail, const std::string& encoding)
{
    // Takes the first part with this encoding: the payload starts after the blank line that ends
    // its headers, hence the 4, and stops before the next outer boundary. In the attachment mail
    // the small inner parts are quoted-printable, so a search for base64 finds the attachment.
    const size_t start = mail.find("\r\n\r\n", mail.find("Content-Transfer-Encoding: " + encoding)) + 4;
    const std::string_view body =
        std::string_view(mail).substr(start, mail.find("\r\n--outer", start) - start);
    std::string bytes;
    if (encoding == "base64") {
        translate::base64_decode(body, bytes);
        return;
    }
    bytes.reserve(body.size());
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find("\r\n", at);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(at, end - at);
        // A "=" at the end of a line is a soft break: it is dropped and the next line joins on,
        // while other lines get their line break back. "ab=" followed by "cd" gives "abcd" and one
        // break.
        const bool soft = !line.empty() && line.back() == '=';
        if (soft) line.remove_suffix(1);
        translate::quoted_unescape(line, false, bytes);
        if (!soft) bytes += "\r\n";
        // Skips the line break; after a last line without one this lands past the end, which also
        // stops the loop.
        at = end + 2;
    }
}

std::wstring languages_folder()
{
    return replay::unicode::to_wide(ADDIN_LANGUAGES_DIR, CP_UTF8) + L"\\";
}

struct measure {
    double median_ms;
    double peak_mib;
};

// Times the operation first and then runs it once more for the memory, so the peak comes from a
// single run. What the caller already holds, such as the mail itself, is left out.
measure run(const char* what, const std::function<void()>& operation)
{
    const test_support::spread spread =
        test_support::spread_of(test_support::time_runs(5, 1000, [&](int) { operation(); }));
    test_support::print_spread(what, spread, "ms");
    const size_t before = held;
    // Starting the peak at what is held now makes the difference the most held beyond it at one
    // time: 60 MiB before and a peak of 130 give 70.
    peak = before;
    operation();
    return {spread.median, static_cast<double>(peak - before) / mebibyte};
}

} // namespace

int main()
{
    Product::Localization localization;
    localization.load(languages_folder(), L"EN");
    const forehead banner(localization, L"Marrowby ZeduZadezORO");

    // Holds functions instead of finished mails, so each mail is built inside the loop and
    // released before the next.
    const struct {
        const char* what;
        std::function<std::string()> make;
        const char* encoding;
    } mails[] = {
        {"50 MiB attachment", attachment_mail, "base64"},
        {"50 MiB of short lines", short_lines_mail, "quoted-printable"},
    };
    for (const auto& m : mails) {
        const std::string mail = m.make();
        const double mail_mib = static_cast<double>(mail.size()) / mebibyte;
        std::printf("\n%s: mail %.1f MiB\n", m.what, mail_mib);
        // Measured on the same mail just before the step, so that the ratios below do not depend
        // on the machine's speed alone.
        const measure reference = run("  decode", [&] { decode(mail, m.encoding); });
        // Parsing alone shows how much of the whole step's time and memory is due to reading the
        // mail.
        const measure parsed = run("  parse", [&] {
            message2 message;
            message.from_text(mail);
        });
        // Keeps the size from the last run of the step for the check below.
        size_t written = 0;
        const measure step = run("  parse+banner+write", [&] {
            written = banner.insert(mail, banner.translated_texts(), names, threats).size();
        });
        // A banner makes the text longer, so a result no longer than the mail means that none went
        // in and the step's figures are not those of an insertion.
        if (written <= mail.size())
            std::printf("  the banner step gave %u bytes\n", static_cast<unsigned>(written));
        std::printf("  peak beyond the mail: decode %.1f MiB, parse %.1f MiB, parse+banner+write %.1f MiB\n",
                    reference.peak_mib, parsed.peak_mib, step.peak_mib);
        // A step of 300 ms against a decode of 200 ms prints 1.50. The aims are only printed:
        // exceeding them does not change the exit code.
        std::printf("  ratios: time step/decode %.2f (aim <= 2); memory step/mail %.2f (aim <= 2), "
                    "step/decode %.2f\n",
                    step.median_ms / reference.median_ms, step.peak_mib / mail_mib,
                    step.peak_mib / reference.peak_mib);
    }
    return 0;
}
