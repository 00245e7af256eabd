/*
 * Splits the host's line into words, looks each one up in a fixed table and runs the matching
 * actions from left to right. The walk and the actions share one index, which lets an action
 * consume the words that belong to it. Unknown words are skipped and do not make the line handled.
 */
#include "kst/command_line.h"

#include <set>
#include <string>
#include <vector>

#include "config/folders.h"
#include "config/product.h"
#include "kst/detail_log.h"
#include "kst/exception_reporter.h"
#include "kst/maintenance_commands.h"
#include "kst/web_links.h"
#include "replay/log.h"
#include "util/strings.h"

namespace kst {
namespace {

using words = std::vector<std::wstring>;

// A command word and its action; an action that takes an argument moves `index` past it.
// A command that starts the browser runs once per line, however often it is given.
struct command {
    const wchar_t* word;
    // `index` arrives at the command's own word. An action without an argument leaves it there,
    // since the loop in execute moves on by itself.
    void (*run)(const words& line, size_t& index);
    bool starts_browser = false;
};

void import_settings(const words& line, size_t& index)
{
    if (index + 1 >= line.size()) {
        // Nothing to import: the line still counts as handled.
        replay::log_error("/import without a file name: nothing imported");
        return;
    }
    // In "id /import a.xml /check" the id is dropped, so /import is word 0: index becomes 1 here
    // and the loop makes it 2, and a.xml is never looked up as a command. The following word is
    // taken as the file name even if it is a command word.
    perform_import_command(line[++index]);
}

const command commands[] = {
    {L"/default", [](const words&, size_t&) { perform_default_command(); }},
    {L"/check", [](const words&, size_t&) { perform_check_command(); }},
    {L"/import", import_settings},
    {L"/uninstall", [](const words&, size_t&) { log_detail(L"uninstall command is executed in easy mode"); }},
    {L"/support", [](const words&, size_t&) { open_web_link(L"Support"); }, true},
    {L"/privacy", [](const words&, size_t&) { open_privacy_statement_page(); }, true},
    {L"/faq", [](const words&, size_t&) { open_web_link(L"Help"); }, true},
    {L"/collectlogs", [](const words&, size_t&) { collect_support_logs(); }},
    {L"/stopwatchservice",
     [](const words&, size_t&) {
         replay::log_info("Executing command /stopwatchservice");
         stop_watch_service();
     }},
    {L"/resetstartcounter",
     [](const words&, size_t&) { config::product(config::product_cfg_path()).set_start_counter(0); }},
};

// The result points into the static table, so the same word gives the same address each time;
// execute relies on this to recognise a repeated command.
const command* find_command(const std::wstring& word)
{
    for (const command& c : commands)
        if (word == c.word) return &c;
    return nullptr;
}

} // namespace

bool command_line::execute(const wchar_t* line)
{
    bool handled = false;
    try {
        // A null line becomes an empty text, which yields no words and the answer false.
        const std::wstring text = line ? line : L"";
        words split = util::tokenize_w(text, L" \t");
        if (!split.empty()) split.erase(split.begin()); // the product id
        replay::log_info_w(L"execute command line: %s", util::escape_control_characters_w(text).c_str());
        std::set<const command*> browser_started;
        for (size_t index = 0; index < split.size(); ++index) {
            // Commands that stood before /scan have already run; the answer is false all the same.
            if (split[index] == L"/scan") return false;
            const command* found = find_command(split[index]);
            if (!found) continue;
            handled = true; // also when the command fails
            // With "/support /faq /support" the first two words each start the browser and the
            // third is skipped, because insert fails only for an entry already in the set.
            if (found->starts_browser && !browser_started.insert(found).second) {
                replay::log_info_w(L"%s given again: the browser is not started again", found->word);
                continue;
            }
            found->run(split, index);
        }
    } catch (...) {
        report_exception("command line processing failed");
    }
    return handled;
}

} // namespace kst
