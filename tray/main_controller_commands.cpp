// The tray's command line: the first instance's own, each one a later instance forwards,
// and those of the user interface and the mail add-in. Commands that need the engine
// wait in the scheduled actions until it is connected.
#include "main_controller.h"

#include <cwctype>
#include <utility>

#include <pugixml.hpp>

#include "config/folders.h"
#include "config/product.h"
#include "replay/log.h"
#include "tray_log.h"
#include "update_popup.h"
#include "util/strings.h"
#include "xml/xml.h"

namespace {

// Where the first word ends: the run of characters up to the first white space, leading
// white space skipped.
size_t first_word_end(const std::wstring& line, size_t& begin)
{
    // Both loops stop at the line's size, so an empty or all-blank line gives begin equal to end
    // and callers get an empty word. For "  /scan C:\a", begin becomes 2 and the returned end is
    // 7.
    begin = 0;
    while (begin < line.size() && std::iswspace(line[begin])) ++begin;
    size_t end = begin;
    while (end < line.size() && !std::iswspace(line[end])) ++end;
    return end;
}

std::wstring first_word(const std::wstring& line)
{
    size_t begin = 0;
    const size_t end = first_word_end(line, begin);
    return line.substr(begin, end - begin);
}

// What follows the first word.
std::wstring rest_of_line(const std::wstring& line)
{
    size_t begin = 0;
    // The separating blank stays at the front of the result: "/scan C:\a" gives " C:\a". Callers
    // trim it themselves.
    return line.substr(first_word_end(line, begin));
}

// Strips the given characters from both ends and leaves those inside the text alone.
std::wstring trimmed(const std::wstring& text, const wchar_t* characters)
{
    const size_t begin = text.find_first_not_of(characters);
    // Without this return, text made up wholly of such characters, or empty text, would pass npos
    // to substr as a start, which throws std::out_of_range.
    if (begin == std::wstring::npos) return std::wstring();
    // A kept character exists by now, so the backward search cannot fail. For " ab " begin is 1
    // and the last kept index is 2, which gives a length of 2.
    return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}

const wchar_t* const blanks = L" \t\r\n";

} // namespace

// "/product_update" and "/defs_update".
class main_controller::UpdateAction : public main_controller::Action {
public:
    enum class target { product, definitions };
    explicit UpdateAction(target what) : what_(what) {}
    void execute(main_controller& controller) override
    {
        // The product branch makes the same call that handle_update_state makes for a pending
        // follow-up. The other branch asks the engine directly and leaves the update pop-up alone.
        if (what_ == target::product) {
            log_detail("Product update via Common Tray");
            controller.update_through_common_tray();
        } else {
            log_detail("Updating defs");
            controller.engine_->start_updating();
        }
    }

private:
    const target what_;
};

// "/update", "/update_sw_and_defs" (mode false) and "/update_and_scan" (mode true).
class main_controller::LaunchUpdateAction : public main_controller::Action {
public:
    explicit LaunchUpdateAction(bool mode) : mode_(mode) {}
    void execute(main_controller& controller) override { controller.update_popup_->launch(mode_); }

private:
    const bool mode_;
};

// "/cancelupdate".
class main_controller::CancelUpdateAction : public main_controller::Action {
public:
    void execute(main_controller& controller) override { controller.update_popup_->cancel(); }
};

// "/attach_deleted": holds the whole command line.
class main_controller::MailAttachmentDeletedAction : public main_controller::Action {
public:
    // The action keeps its own copy of the line, because it may run long after perform_command has
    // returned.
    explicit MailAttachmentDeletedAction(std::wstring command_line) : command_line_(std::move(command_line))
    {}
    void execute(main_controller& controller) override { controller.on_attach_deleted(command_line_); }

private:
    const std::wstring command_line_;
};

// Returns true only for "/quit" and "/msg". Every other line gives false, whether it was
// scheduled, handled at once or not recognized, so false does not mean failure.
bool main_controller::perform_command(const std::wstring& command_line)
{
    if (command_line.empty()) return false;
    log_detail_w(L"processing command line: %s", util::loggable_w(command_line).c_str());
    // Only the command word is lowered, so "/SCAN" matches while the path after it keeps its case.
    const std::wstring word = util::to_lower_w(first_word(command_line));
    if (word == L"/product_update") {
        schedule_action(action_ptr(new UpdateAction(UpdateAction::target::product)));
    } else if (word == L"/defs_update") {
        schedule_action(action_ptr(new UpdateAction(UpdateAction::target::definitions)));
    } else if (word == L"/update") {
        schedule_action(action_ptr(new LaunchUpdateAction(false)));
    } else if (word == L"/update_sw_and_defs") {
        // Stays set until the definitions update ends: handle_update_state then clears it and
        // starts the product update, or just clears it if the update was cancelled.
        update_follow_up_ = true;
        schedule_action(action_ptr(new LaunchUpdateAction(false)));
    } else if (word == L"/update_and_scan") {
        schedule_action(action_ptr(new LaunchUpdateAction(true)));
    } else if (word == L"/cancelupdate") {
        schedule_action(action_ptr(new CancelUpdateAction()));
    } else if (word == L"/translate") {
        // Runs at once, since it needs only product.cfg and the language files, not the engine.
        // The language is read afresh from the configuration, so it must be saved there before the
        // command is sent.
        const std::wstring language = config::product(config::product_cfg_path()).language();
        translator_.load(config::module_folder() + L"Languages\\", language);
        translator_.refresh(std::wstring());
        if (tray_icon_) update_icon_state();
    } else if (word == L"/scan") {
        std::wstring path = rest_of_line(command_line);
        // Only the first line counts; with no line break, find gives npos and the whole rest is
        // taken. Blanks go before quotes, because a blank after the closing quote would shield it
        // from the next trim: ' "C:\My Files" ' ends as C:\My Files.
        path = trimmed(path.substr(0, path.find(L'\n')), blanks);
        path = trimmed(path, L"\"");
        if (path.empty()) {
            replay::log_error("/scan names no path: nothing is queued");
        } else {
            // Must be read before the insert, after which the queue is never empty.
            const bool first = scan_path_queue_.empty();
            scan_path_queue_.insert(path);
            // Every accepted path restarts the wait, and process_scan_files_queue holds back until
            // a full second has passed since the latest one. Commands at 0 and 800 ms are
            // therefore scanned together, no earlier than 1800 ms.
            last_scan_command_ = replay::stopwatch();
            // The waiting list has changed, so the next attempt logs it again, and a refusal too.
            scan_refusal_logged_ = false;
            // Armed once: set again, the timer would start its second anew.
            if (first) arm_scan_queue_timer();
        }
    } else if (word == L"/quit") {
        // Only posts WM_QUIT to the calling thread's queue, so this must run on the thread whose
        // message loop is to end. The function still returns normally.
        PostQuitMessage(0);
        return true;
    } else if (word == L"/msg") {
        show_tray_notification(L"This is a test message. Have a nice day.");
        return true;
    } else if (word == L"/attach_deleted") {
        // The original line is passed on, not the lowered word, so the names in the payload keep
        // their case.
        schedule_action(action_ptr(new MailAttachmentDeletedAction(command_line)));
    } else {
        replay::log_info_w(L"specified command is not recognized: %s", util::loggable_w(word).c_str());
    }
    return false;
}

// The payload is the rest of the line, so a name with a blank in it is read whole.
void main_controller::on_attach_deleted(const std::wstring& command_line)
{
    const std::wstring word = first_word(command_line);
    if (word != L"/attach_deleted") {
        replay::log_error_w(L"Unexpected command <%s> in on_attach_deleted(%s)",
                            util::loggable_w(word).c_str(), util::loggable_w(command_line).c_str());
        return;
    }
    const std::wstring payload = trimmed(rest_of_line(command_line), blanks);
    pugi::xml_document document;
    // The size is in bytes, hence the multiplication, and the encoding is stated so that pugixml
    // need not guess it. load_buffer works on a copy, which leaves payload intact for the log
    // lines below. An empty payload fails to parse and ends here.
    const pugi::xml_parse_result parsed = document.load_buffer(
        payload.data(), payload.size() * sizeof(wchar_t), pugi::parse_default, pugi::encoding_utf16_le);
    if (!parsed) {
        replay::log_error_w(L"Failed to parse xml <%s>", util::loggable_w(payload).c_str());
        return;
    }
    pugi::xml_node file;
    // Both nodes must be found before anything is shown, so an incomplete message leaves a log
    // line and no balloon.
    if (!xml::select_node(document, L"/r/file", file)) {
        replay::log_error_w(L"Failed to find <file> node in <%s>", util::loggable_w(payload).c_str());
        return;
    }
    pugi::xml_node infection;
    if (!xml::select_node(document, L"/r/infection", infection)) {
        replay::log_error_w(L"Failed to find <infection> node in <%s>", util::loggable_w(payload).c_str());
        return;
    }
    const std::wstring file_name = xml::node_text(file);
    const std::wstring infection_name = xml::node_text(infection);
    replay::log_info_w(L"File name: <%s>, infection name: <%s>", util::loggable_w(file_name).c_str(),
                       util::loggable_w(infection_name).c_str());

    const std::wstring title = translator_.translate(L"MAIL_INFECTED");
    // The names are joined in between translated pieces, so the word order is fixed for every
    // language: warning, file, "infected by" text, infection.
    const std::wstring text = translator_.translate(L"MAIL_FOREHEAD_WARNING") + L" " + file_name + L" " +
                              translator_.translate(L"MAIL_FOREHEAD_INFECTED_BY") + L" " + infection_name;
    // A failure is only logged; the balloon is not tried again.
    if (!show_balloon(title, text, balloon_information))
        replay::log_error(
            "ERROR: Failed to show balloon. Reason of failure can't be determined at this time...");
}
