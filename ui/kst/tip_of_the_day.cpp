/*
 * Reads the tips of one language into a map keyed by tip number, settles on one entry and copies
 * it into the object. The number kept from the last load is the only link between two loads; it is
 * empty before the first one. The members are written last, after the checks that throw for a
 * missing or empty file.
 */
#include "kst/tip_of_the_day.h"

#include <atomic>
#include <ctime>
#include <iterator>
#include <map>
#include <random>
#include <utility>

#include "kst/commands/background_commands.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "util/strings.h"
#include "xml/xml.h"

namespace kst {
namespace {

struct tip {
    std::wstring text;
    std::wstring url;
};

// The update request for a missing tip file is made once per process.
std::atomic_flag update_requested = ATOMIC_FLAG_INIT;

// Elements that share a number overwrite each other and the last one stays; nodes that are not
// elements, such as comments, are skipped.
std::map<std::wstring, tip> read_tips(const pugi::xml_document& document)
{
    std::map<std::wstring, tip> tips;
    for (const pugi::xml_node& node : xml::children(document.document_element(), L"")) {
        if (node.type() != pugi::node_element) continue;
        tips[xml::attribute_value(node, L"no")] = {xml::node_text(xml::select_single(node, L"Text")),
                                                   xml::node_text(xml::select_single(node, L"URL"))};
    }
    return tips;
}

} // namespace

tip_of_the_day::tip_of_the_day(std::wstring folder) : folder_(std::move(folder)) {}

void tip_of_the_day::load(const std::wstring& language, background_worker::command_queue& worker,
                          bw_message_consumer& /*view: the update request answers nothing*/)
{
    pugi::xml_document document;
    if (!xml::load_file(folder_ + L"Tips\\TipofDay_" + language + L".xml", document)) {
        // test_and_set returns the earlier value, so only the first miss logs and queues the
        // command; the English file is tried either way.
        if (!update_requested.test_and_set()) {
            replay::log_error_w(L"no tip of the day for the user's language: %s, updating",
                                util::escape_control_characters_w(language).c_str());
            worker.take(background_worker::command_ptr(new commands::load_tip_command()));
        }
        if (!xml::load_file(folder_ + L"Tips\\TipofDay_EN.xml", document))
            throw replay::exception_w(L"failed to open tip of the day file");
    }

    const std::map<std::wstring, tip> tips = read_tips(document);
    if (tips.empty()) throw replay::exception_w(L"tip file is empty");

    auto chosen = tips.find(no_);
    if (chosen == tips.end()) {
        std::mt19937 generator; // seeded with 5489, then with the time
        generator.seed(static_cast<std::mt19937::result_type>(std::time(nullptr) & 0xFFFFFFFF));
        // Both ends are included, so 30 tips give 0 to 29. The map sorts its numbers as text, "10"
        // before "2", so this position is not the tip's number.
        const int position =
            std::uniform_int_distribution<int>(0, static_cast<int>(tips.size()) - 1)(generator);
        chosen = std::next(tips.begin(), position);
        replay::log_info("displaying tip #%d", position);
    }
    no_ = chosen->first;
    text_ = chosen->second.text;
    url_ = chosen->second.url;
}

} // namespace kst
