// Stand-in for the installer's settings step: writes suite.cfg and product_sys.cfg of
// an edition (and product.cfg for tests) with the product's own records and file
// format, prints any settings file decrypted, and encrypts given text as one.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "config/archive.h"
#include "config/config_storage.h"
#include "config/protect_data.h"
#include "description.h"
#include "edition/parameters.h"
#include "replay/real_mutex.h"
#include "replay/scope.h"
#include "replay/unicode.h"

namespace {

const char usage[] =
    "usage:\n"
    "  settings_tool install <cnpro|kspro|addin> [--description FILE] [--no-opposite]\n"
    "      writes suite.cfg and product_sys.cfg into the edition's machine folder (the mail\n"
    "      add-in's: suite.cfg only, with the anti-virus edition's values)\n"
    "  settings_tool product <cnpro|kspro|addin> [--description FILE]\n"
    "      writes product.cfg into the edition's folder of the current user\n"
    "  settings_tool write <suite|product|product_sys> <edition> <path> [--description FILE]\n"
    "      writes one file of that kind to the path\n"
    "  settings_tool show <path>\n"
    "      prints the decrypted archive text of a settings file\n"
    "  settings_tool seal <text file> <path>\n"
    "      encrypts archive text as it stands (damaged on purpose, say) into a settings file\n";

// Carries the whole usage text as its message. It derives from std::runtime_error, so main must
// catch it ahead of std::exception to give it an exit code of its own.
struct usage_error : std::runtime_error {
    usage_error() : std::runtime_error(usage) {}
};

std::string utf8(const std::wstring& text)
{
    return replay::unicode::to_multibyte(text, CP_UTF8, false);
}

// Throws instead of returning an empty path, because callers append to the result and would
// otherwise build a path from the root of the current drive.
std::wstring known_folder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        throw std::runtime_error("SHGetFolderPath failed for " + std::to_string(csidl));
    return path;
}

// The mail add-in's names (its own string table) over the anti-virus edition's values: it
// reads the settings of the edition whose names it carries.
edition::parameters addin_parameters()
{
    edition::parameters p = edition::anti_virus;
    p.brand_name = edition::addin_brand_name;
    p.display_name = edition::addin_display_name;
    return p;
}

// Returns references to lasting objects, never copies: other_edition tells the editions apart by
// address. The add-in's set is a static built on the first call. Names are matched exactly, in
// lower case.
const edition::parameters& edition_named(const std::wstring& name)
{
    static const edition::parameters addin = addin_parameters();
    if (name == L"cnpro") return edition::anti_virus;
    if (name == L"kspro") return edition::anti_spyware;
    if (name == L"addin") return addin;
    throw usage_error();
}

// The conversion to std::wstring makes this compare the text of the names, not the pointers.
bool is_addin(const edition::parameters& e)
{
    return std::wstring(e.display_name) == edition::addin_display_name;
}

// Expects the object handed out by edition_named; a copy of the anti-virus parameters would have
// another address and be taken for a different edition. The install command returns before this
// point for the add-in, which has no opposite here.
const edition::parameters& other_edition(const edition::parameters& e)
{
    return &e == &edition::anti_virus ? edition::anti_spyware : edition::anti_virus;
}

// The folders as the deliverables name them from their string tables.
std::wstring machine_folder(const edition::parameters& e)
{
    return known_folder(CSIDL_COMMON_APPDATA) + L"\\" + e.brand_name + L"\\" + e.display_name + L"\\";
}

std::wstring user_folder(const edition::parameters& e)
{
    return known_folder(CSIDL_APPDATA) + L"\\" + e.brand_name + L"\\" + e.display_name + L"\\";
}

// Values that make a working test installation; a description overrides any of them.
config::suite_impl default_suite(const edition::parameters& named)
{
    // The add-in's own names decide only which folder its file goes to. The values inside, such as
    // the product code, version and program paths, are those of the anti-virus edition.
    const edition::parameters& e = is_addin(named) ? edition::anti_virus : named;
    const std::wstring programs = known_folder(CSIDL_PROGRAM_FILESX86) + L"\\" + e.brand_name + L"\\";
    config::suite_impl s;
    s.m_last_used_language = L"EN";
    s.m_product_id = e.product_code;
    s.m_partner_id = L"0";
    s.m_version = e.version;
    s.m_suite_name = e.brand_name;
    s.m_suite_launcher_path = programs + L"Suite\\SuiteLauncher.exe";
    s.m_suite_msgsys_path = programs + L"MsgSys\\MsgSys.exe";
    s.m_community_url = L"http://www.example.com/community/";
    s.m_service_name = L"NorvikAntiVirusService";
    s.m_service_end_point = L"\\pipe\\NorvikAntiVirusService";
    s.m_update_end_point = L"\\\\.\\pipe\\NorvikAntiVirusUpdate";
    s.m_update_url = L"http://www.example.com/update/";
    return s;
}

// The words are the arguments that are not options, in their order, with the command first.
// Without --description the list of entries stays empty and the defaults stand.
struct options {
    std::vector<std::wstring> words;
    installer::description description;
    bool no_opposite = false;
};

// Options may stand before, between or after the words. The description file is read right here,
// so a bad one stops the tool before any command runs.
options parse(const std::vector<std::wstring>& args)
{
    options o;
    for (size_t i = 0; i < args.size(); ++i) {
        // As the last argument, --description has no file to take; it then fails this test and
        // ends as a usage error in the "--" branch below.
        if (args[i] == L"--description" && i + 1 < args.size())
            o.description = installer::read_description(args[++i]);
        else if (args[i] == L"--no-opposite")
            o.no_opposite = true;
        else if (args[i].compare(0, 2, L"--") == 0)
            throw usage_error();
        else
            o.words.push_back(args[i]);
    }
    // run() reads the first word without a check and relies on this.
    if (o.words.empty()) throw usage_error();
    return o;
}

template <class Record>
void write(const std::wstring& path, Record record, const installer::description& description)
{
    // The record is the function's own copy, holding the defaults, and the entries go over it.
    // This comes before the mutex and the save, so a bad entry leaves the file on disk untouched.
    installer::apply(description, record);
    // Under the file's mutex, as the product saves: a running program that loads the
    // file meanwhile would otherwise take the finished ".new" file as a save cut short
    // and move it into place itself, and this rename would then fail.
    const bool per_user = std::is_same<Record, config::spyware_impl>::value;
    // The mutex name is derived from the path being written. The spyware_impl record holds one
    // user's settings, so its mutex is shared within that user; the other two records are shared
    // by every user of the machine.
    replay::real_mutex file_mutex(
        config::mutex_name_for(path),
        per_user ? replay::real_mutex::sharing::own_user : replay::real_mutex::sharing::every_user, 60000);
    replay::scope guard(file_mutex);
    config::save_file(path, record);
    std::printf("written %s\n", utf8(path).c_str());
}

std::string read_file_bytes(const std::wstring& path)
{
    // Sharing for reading and writing lets the file be opened while another program has it open
    // for either.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + utf8(path));
    std::string bytes;
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

// Each command asks for an exact number of words. A wrong count matches no branch and reaches the
// usage error at the end, just as an unknown command does.
int run(const std::vector<std::wstring>& args)
{
    const options o = parse(args);
    const std::wstring& command = o.words[0];
    if (command == L"install" && o.words.size() == 2) {
        const edition::parameters& e = edition_named(o.words[1]);
        installer::description suite_values, sys_values;
        // One description serves both files, but apply refuses names its record does not know. The
        // only product_sys member is therefore picked out, and the rest goes to the suite.
        for (const auto& entry : o.description)
            (entry.first == L"m_suite_opposite_file_name" ? sys_values : suite_values).push_back(entry);
        write(machine_folder(e) + L"suite.cfg", default_suite(e), suite_values);
        if (is_addin(e)) return 0; // the add-in reads no product_sys.cfg
        config::spyware_sys_impl sys;
        // Points at the place where the other edition's suite.cfg would be, without looking
        // whether it exists. The description is applied later, so an entry for this member wins
        // even with --no-opposite.
        if (!o.no_opposite) sys.m_suite_opposite_file_name = machine_folder(other_edition(e)) + L"suite.cfg";
        write(machine_folder(e) + L"product_sys.cfg", sys, sys_values);
        return 0;
    }
    if (command == L"product" && o.words.size() == 2) {
        write(user_folder(edition_named(o.words[1])) + L"product.cfg", config::spyware_impl(), o.description);
        return 0;
    }
    if (command == L"write" && o.words.size() == 4) {
        // The name is checked for all three kinds, but only a suite takes its values from the
        // edition.
        const edition::parameters& e = edition_named(o.words[2]);
        const std::wstring& path = o.words[3];
        if (o.words[1] == L"suite")
            write(path, default_suite(e), o.description);
        else if (o.words[1] == L"product")
            write(path, config::spyware_impl(), o.description);
        else if (o.words[1] == L"product_sys")
            write(path, config::spyware_sys_impl(), o.description);
        else
            throw usage_error();
        return 0;
    }
    if (command == L"seal" && o.words.size() == 3) {
        // The text is encrypted without being parsed into a record, which is what lets damaged
        // text through. Input is read and encrypted before the output is opened, so a failure
        // there leaves an existing output file as it was.
        const std::string block = config::protect_data(read_file_bytes(o.words[1]), true);
        std::FILE* out = _wfopen(o.words[2].c_str(), L"wb");
        if (!out) throw std::runtime_error("cannot create " + utf8(o.words[2]));
        const bool written = std::fwrite(block.data(), 1, block.size(), out) == block.size();
        // Buffered bytes may reach the disk only on closing, so the result of fclose counts as
        // well. It stands first in the condition so that the file is closed even after a short
        // write.
        if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + utf8(o.words[2]));
        std::printf("written %s\n", utf8(o.words[2]).c_str());
        return 0;
    }
    if (command == L"show" && o.words.size() == 2) {
        const std::string text = config::protect_data(read_file_bytes(o.words[1]), false);
        // In text mode each line feed would be written as carriage return and line feed, and the
        // output would no longer equal the stored text.
        _setmode(_fileno(stdout), _O_BINARY);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    throw usage_error();
}

} // namespace

int main()
{
    int argc = 0;
    // The arguments of a plain main come in the ANSI code page, which cannot hold every path; the
    // wide command line can.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Starts after the program's own name. The strings are copied, so the block can be freed on
    // the next line.
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);
    try {
        return run(args);
    } catch (const usage_error& e) {
        std::fputs(e.what(), stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "settings_tool: %s\n", e.what());
        return 1;
    }
}
