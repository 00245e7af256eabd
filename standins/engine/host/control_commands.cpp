/*
 * Carries out the text commands of the control program against the engine core. `run` handles the
 * commands that query or configure the core and passes "fire" on to `fire`, which builds call-back
 * events from the words and mostly broadcasts them without changing what the core stores. Script
 * settings are changed through `edit_script`. Both functions return 0 when the command was carried
 * out and 1 otherwise, with the answer or the complaint in `output`. A command is matched by name
 * and usually by word count and number format together, so a near miss falls through to the final
 * "not understood".
 */
#include "control_commands.h"

#include "engine_core.h"
#include "engine/common/wire.h"

namespace standins::engine::host {
namespace {

const wchar_t* const help_text =
    L"fire state <raw>                      send (and keep) a raw engine state, e.g. 0 or 0xFFFFFFFF\r\n"
    L"fire settings [field=value ...]       the stored settings with fields changed (lists "
    L"comma-separated)\r\n"
    L"fire schedule [field=value ...]       the stored schedule with fields changed\r\n"
    L"fire exclusions                       the stored exclusions\r\n"
    L"fire protection <0|1>                 a real-time protection state\r\n"
    L"fire realtime <object> <name> [field=value ...]   a real-time infection (kind, action, status, "
    L"details)\r\n"
    L"fire infection <object> <name> [field=value ...]  an infection of an on-demand scan\r\n"
    L"fire infections <count> [field=value ...]  that many on-demand infections, objects "
    L"\"C:\\threats\\object <i>.exe\", names \"Threat.<i mod 13>\"\r\n"
    L"fire scanned <object> <count>         an object-scanned call-back\r\n"
    L"fire running-scan <elapsed> <objects> <last object> [field=value ...]\r\n"
    L"fire quarantine <operation> [all | <unique name> ... | "
    L"item=<folder>|<file>|<infection>|<number>|<time>|<unique> ...]\r\n"
    L"fire update-state <raw>\r\n"
    L"fire update-progress <done> <total>   64-bit byte counts\r\n"
    L"fire watch-service-stopped\r\n"
    L"result <entry|all> <code>             an entry point answers <code>; 1..3 without doing its work\r\n"
    L"delay <entry|all> <ms>                an entry point answers <ms> later\r\n"
    L"pin <settings|schedule> [field=value ...]   the engine keeps these fields whatever it is sent; "
    L"none: unpinned\r\n"
    L"first-data <slot,...>                 order of state,settings,schedule,protection,exclusions\r\n"
    L"stop-watch-delay <ms|never>           when the watch service reports that it went down\r\n"
    L"scan-delay <ms>                       pause before each object of an on-demand scan and before the "
    L"verdict of DULM_scan_object\r\n"
    L"update <finished|no-update|failed> [total=<bytes>] [steps=<n>] [step-ms=<ms>]\r\n"
    L"watch <folder> | unwatch <folder>     real-time protection's folders\r\n"
    L"clients | info | trace | trace-clear | stop | help\r\n";

bool split_field(const std::wstring& word, std::wstring& field, std::wstring& value)
{
    // Only the first equals sign splits, so a value may contain more of them: "update_url=a=b"
    // gives "update_url" and "a=b".
    size_t eq = word.find(L'=');
    if (eq == std::wstring::npos) return false;
    field = word.substr(0, eq);
    value = word.substr(eq + 1);
    return true;
}

template <class Value>
bool assign_fields(Value& v, const std::vector<std::wstring>& words, size_t first, std::wstring& output)
{
    // Stops at the first bad word, with the fields before it already set in `v`. Callers therefore
    // pass a local record and drop it on failure.
    for (size_t i = first; i < words.size(); ++i) {
        std::wstring field, value;
        if (!split_field(words[i], field, value) || !assign_field(v, field, value)) {
            output = L"bad field: " + words[i];
            return false;
        }
    }
    return true;
}

bool number(const std::wstring& text, uint64_t& value)
{
    return parse_unsigned(text, value);
}

// item=<folder>|<file>|<infection>|<number>|<time>|<unique>
bool parse_item(const std::wstring& item_text, quarantine_item_value& item)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = item_text.find(L'|', start);
        // Empty parts are kept, so "a||c" gives three parts with an empty one in the middle. A
        // complete item has exactly five bars, and none of its texts can contain one.
        parts.push_back(
            item_text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
        if (bar == std::wstring::npos) break;
        start = bar + 1;
    }
    if (parts.size() != 6) return false;
    uint64_t n = 0;
    int64_t t = 0;
    if (!parse_unsigned(parts[3], n) || !parse_integer(parts[4], t)) return false;
    // The values follow the member order of `quarantine_item_value`, so reordering that struct
    // would mix up the texts here. `item` is left untouched when parsing fails.
    item = {parts[0], parts[1], parts[2], n, t, parts[5]};
    return true;
}

// The ids the control words name: "all" or one entry point.
bool entries(const std::wstring& word, std::vector<uint32_t>& ids)
{
    if (word == L"all") {
        // Covers the ids 1 to 20; `control_command` is not among them, so "all" does not affect
        // control requests.
        for (uint32_t i = 1; i <= wire::entry_count; ++i) ids.push_back(i);
        return true;
    }
    uint32_t id = wire::entry_by_name(word);
    if (!id) return false;
    ids.push_back(id);
    return true;
}

bool slot_of(const std::wstring& name, uint32_t& slot)
{
    // Success is reported separately because 0 is a real slot, `state_slot`. An unknown name
    // leaves `slot` unset.
    if (name == L"state")
        slot = wire::state_slot;
    else if (name == L"settings")
        slot = wire::settings_slot;
    else if (name == L"schedule")
        slot = wire::schedule_slot;
    else if (name == L"protection")
        slot = wire::ap_state_slot;
    else if (name == L"exclusions")
        slot = wire::exclusions_slot;
    else
        return false;
    return true;
}

} // namespace

// The session is kept for "stop", which names it to the core as the one that asked.
control_commands::control_commands(engine_core& core, std::shared_ptr<client_session> session)
    : core_(core), session_(std::move(session))
{}

uint32_t control_commands::run(const std::vector<std::wstring>& words, std::wstring& output)
{
    output.clear();
    if (words.empty() || words[0] == L"help") {
        output = help_text;
        // No words at all also prints the help, but counts as not understood.
        return words.empty() ? 1 : 0;
    }
    const std::wstring& command = words[0];
    const size_t n = words.size();
    uint64_t value = 0;
    if (command == L"fire") return fire(words, output);
    if (command == L"info") {
        output = core_.info();
        return 0;
    }
    if (command == L"clients") {
        std::wstring info = core_.info();
        size_t at = info.find(L"clients=");
        // Cuts the value out of the info text, between "clients=" (8 characters) and the next
        // carriage return. With the label at 10 and the return at 19, the length is 19 - 10 - 8 =
        // 1. The format of `engine_core::info` must keep that label.
        output = info.substr(at + 8, info.find(L'\r', at) - at - 8);
        return 0;
    }
    if (command == L"trace") {
        output = core_.trace().text();
        return 0;
    }
    if (command == L"trace-clear") {
        core_.trace().clear();
        return 0;
    }
    if (command == L"stop") {
        core_.request_stop(session_);
        output = L"stopping";
        return 0;
    }
    // The number is parsed in the condition, so a bad one ends in "not understood", while a bad
    // entry name gets a message of its own.
    if ((command == L"result" || command == L"delay") && n == 3 && number(words[2], value)) {
        std::vector<uint32_t> ids;
        if (!entries(words[1], ids)) {
            output = L"unknown entry point: " + words[1];
            return 1;
        }
        core_.edit_script([&](engine_script& s) {
            for (uint32_t id : ids) {
                if (command == L"result") {
                    // Zero removes the entry instead of storing it, so "result all 0" puts every
                    // entry point back to its normal answer. "result scan_object 2" stores 2 under
                    // id 15.
                    if (value)
                        s.results[id] = static_cast<uint32_t>(value);
                    else
                        s.results.erase(id);
                } else {
                    if (value)
                        s.delays[id] = static_cast<unsigned>(value);
                    else
                        s.delays.erase(id);
                }
            }
        });
        return 0;
    }
    if (command == L"pin" && n >= 2 && (words[1] == L"settings" || words[1] == L"schedule")) {
        // With no fields given this list is empty, which is how a pin is lifted.
        const std::vector<std::wstring> fields(words.begin() + 2, words.end());
        if (words[1] == L"settings") {
            // The fields are tried on a scratch record first, because the core is given the texts
            // themselves. A bad field is thus reported here and leaves the present pin alone.
            settings_value check;
            if (!assign_fields(check, words, 2, output)) return 1;
            core_.pin_settings(fields);
        } else {
            schedule_value check;
            if (!assign_fields(check, words, 2, output)) return 1;
            core_.pin_schedule(fields);
        }
        return 0;
    }
    if (command == L"first-data" && n == 2) {
        std::vector<uint32_t> order;
        size_t start = 0;
        const std::wstring& list = words[1];
        for (;;) {
            size_t comma = list.find(L',', start);
            uint32_t slot;
            // "state,schedule" becomes the slots 0 and 13. An empty piece, such as the one after a
            // trailing comma, is an unknown name and rejects the whole list.
            if (!slot_of(list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start),
                         slot)) {
                output = L"unknown first data in: " + list;
                return 1;
            }
            order.push_back(slot);
            if (comma == std::wstring::npos) break;
            start = comma + 1;
        }
        // Reached only when the whole list was understood, so a bad name leaves the old order in
        // force.
        core_.edit_script([&](engine_script& s) { s.first_data = order; });
        return 0;
    }
    if (command == L"stop-watch-delay" && n == 2) {
        // -1 stands for "never" in the script, which is why the delay is signed.
        long long delay = -1;
        if (words[1] != L"never") {
            // The comma expression sets `output` first and then returns 1; the same form is used
            // for other errors below.
            if (!number(words[1], value)) return output = L"bad delay", 1;
            delay = static_cast<long long>(value);
        }
        core_.edit_script([&](engine_script& s) { s.stop_watch_delay_ms = delay; });
        return 0;
    }
    if (command == L"scan-delay" && n == 2 && number(words[1], value)) {
        core_.edit_script([&](engine_script& s) { s.scan_delay_ms = static_cast<unsigned>(value); });
        return 0;
    }
    if (command == L"update" && n >= 2) {
        engine_script::update_outcome outcome;
        if (words[1] == L"finished")
            outcome = engine_script::update_outcome::finished;
        else if (words[1] == L"no-update")
            outcome = engine_script::update_outcome::no_update;
        else if (words[1] == L"failed")
            outcome = engine_script::update_outcome::failed;
        else
            return output = L"unknown outcome: " + words[1], 1;
        engine_script s;
        // Works on a copy of the script, so options left out keep their present values and a bad
        // word further on changes nothing in the live one.
        core_.edit_script([&](engine_script& current) { s = current; });
        s.update = outcome;
        for (size_t i = 2; i < n; ++i) {
            std::wstring field, text;
            // The value must be a number before the field name is even looked at, as all three
            // options are numeric.
            if (!split_field(words[i], field, text) || !number(text, value))
                return output = L"bad: " + words[i], 1;
            if (field == L"total")
                s.update_total = value;
            else if (field == L"steps")
                s.update_steps = static_cast<unsigned>(value);
            else if (field == L"step-ms")
                s.update_step_ms = static_cast<unsigned>(value);
            else
                return output = L"bad: " + words[i], 1;
        }
        // Copies back just the update fields. Storing the whole copy would undo any other script
        // change made between the two `edit_script` calls.
        core_.edit_script([&](engine_script& current) {
            current.update = s.update;
            current.update_total = s.update_total;
            current.update_steps = s.update_steps;
            current.update_step_ms = s.update_step_ms;
        });
        return 0;
    }
    if (command == L"watch" && n == 2) {
        core_.watcher().watch(words[1]);
        return 0;
    }
    if (command == L"unwatch" && n == 2) {
        core_.watcher().unwatch(words[1]);
        return 0;
    }
    output = L"not understood; try help";
    return 1;
}

uint32_t control_commands::fire(const std::vector<std::wstring>& words, std::wstring& output)
{
    const size_t n = words.size();
    if (n < 2) return output = L"fire what?", 1;
    const std::wstring& what = words[1];
    uint64_t a = 0, b = 0;
    // A value above 0xFFFFFFFF is refused rather than cut to 32 bits. The state goes through
    // `set_state`, not a plain broadcast, so that the core keeps it.
    if (what == L"state" && n == 3 && number(words[2], a) && a <= 0xFFFFFFFFu) {
        core_.set_state(static_cast<uint32_t>(a));
        return 0;
    }
    if (what == L"settings") {
        // The fields change a local copy: clients see the altered settings once, while the stored
        // ones stay as they are. "pin" is the command for a lasting change.
        settings_value v = core_.settings();
        if (!assign_fields(v, words, 2, output)) return 1;
        core_.broadcast(wire::event(wire::settings_slot).value(v).take());
        return 0;
    }
    if (what == L"schedule") {
        // As with the settings, the stored schedule is only the starting point for the event.
        schedule_value v = core_.schedule();
        if (!assign_fields(v, words, 2, output)) return 1;
        core_.broadcast(wire::event(wire::schedule_slot).value(v).take());
        return 0;
    }
    if (what == L"exclusions" && n == 2) {
        core_.broadcast(wire::event(wire::exclusions_slot).value(core_.exclusions()).take());
        return 0;
    }
    if (what == L"protection" && n == 3 && number(words[2], a)) {
        core_.broadcast(wire::event(wire::ap_state_slot).i32(static_cast<int32_t>(a)).take());
        return 0;
    }
    if ((what == L"realtime" || what == L"infection") && n >= 4) {
        // Fields not given keep the record's defaults: action 0, status 1, kind 1 and no details.
        infection_value v;
        v.object = words[2];
        v.name = words[3];
        if (!assign_fields(v, words, 4, output)) return 1;
        // Both kinds carry the same record; only the slot, 8 for real-time and 6 for on-demand,
        // tells the client which it is.
        uint32_t slot = what == L"realtime" ? wire::ap_scan_infection_slot : wire::scan_infection_slot;
        core_.broadcast(wire::event(slot).value(v).take());
        return 0;
    }
    if (what == L"infections" && n >= 3 && number(words[2], a)) {
        infection_value v;
        if (!assign_fields(v, words, 3, output)) return 1;
        for (uint64_t i = 0; i < a; ++i) {
            // Object and name are set after the fields were assigned, so they win over the same
            // fields in the command. The names repeat every 13 events: number 12 is "Threat.12"
            // and number 13 is "Threat.0" again. A count of 0 sends nothing and still succeeds.
            v.object = L"C:\\threats\\object " + std::to_wstring(i) + L".exe";
            v.name = L"Threat." + std::to_wstring(i % 13);
            core_.broadcast(wire::event(wire::scan_infection_slot).value(v).take());
        }
        return 0;
    }
    if (what == L"scanned" && n == 4 && number(words[3], a)) {
        core_.broadcast(wire::event(wire::scan_slot).text(words[2]).i32(static_cast<int32_t>(a)).take());
        return 0;
    }
    if (what == L"running-scan" && n >= 5 && number(words[2], a) && number(words[3], b)) {
        // `assign_field` has no overload for bare scan options, so a schedule carries them while
        // the fields are set. Only its `scan_options` are sent; other schedule fields are accepted
        // without effect.
        schedule_value holder;
        holder.scan_options = core_.running_scan_options();
        if (!assign_fields(holder, words, 5, output)) return 1;
        // The options come first in the event although the command gives their fields last.
        core_.broadcast(wire::event(wire::running_scan_slot)
                            .value(holder.scan_options)
                            .i32(static_cast<int32_t>(a))
                            .i32(static_cast<int32_t>(b))
                            .text(words[4])
                            .take());
        return 0;
    }
    if (what == L"quarantine" && n >= 3 && number(words[2], a) && a <= 0xFFFFFFFFu) {
        std::vector<quarantine_item_value> items;
        // One copy of the quarantine serves the whole command, so every word is matched against
        // the same items.
        std::vector<quarantine_item_value> stored = core_.quarantine();
        for (size_t i = 3; i < n; ++i) {
            if (words[i] == L"all") {
                // The list follows the order of the words, and nothing removes duplicates: "all
                // all" sends each stored item twice. With no words after the operation, the event
                // carries an empty list.
                items.insert(items.end(), stored.begin(), stored.end());
                continue;
            }
            // `compare` looks at no more than the first five characters and accepts shorter words,
            // so a short unique name is simply unequal here and goes on to the lookup.
            if (words[i].compare(0, 5, L"item=") == 0) {
                quarantine_item_value item;
                if (!parse_item(words[i].substr(5), item)) return output = L"bad item: " + words[i], 1;
                items.push_back(item);
                continue;
            }
            bool found = false;
            for (const auto& s : stored) {
                if (s.unique_name == words[i]) {
                    items.push_back(s);
                    found = true;
                }
            }
            // One unknown name ends the command before the broadcast, so clients never get a
            // partial list.
            if (!found) return output = L"not in the quarantine: " + words[i], 1;
        }
        core_.broadcast(wire::event(wire::quarantine_slot).u32(static_cast<uint32_t>(a)).value(items).take());
        return 0;
    }
    if (what == L"update-state" && n == 3 && number(words[2], a) && a <= 0xFFFFFFFFu) {
        // Unlike "fire state", this is only broadcast; the core is not told of the new value.
        core_.broadcast(wire::event(wire::update_state_slot).u32(static_cast<uint32_t>(a)).take());
        return 0;
    }
    if (what == L"update-progress" && n == 4 && number(words[2], a) && number(words[3], b)) {
        // Both counts go out as full 64-bit values, so totals beyond 4 GB such as 5000000000
        // arrive unchanged.
        core_.broadcast(wire::event(wire::update_progress_slot).u64(a).u64(b).take());
        return 0;
    }
    if (what == L"watch-service-stopped" && n == 2) {
        // This event has no arguments, so the message is just the 8-byte head.
        core_.broadcast(wire::event(wire::stop_watch_service_slot).take());
        return 0;
    }
    output = L"not understood; try help";
    return 1;
}

} // namespace standins::engine::host
