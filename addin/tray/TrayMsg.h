#pragma once
// Messages from the add-in to the anti-virus edition's tray program, sent as the tray's
// command line (tray::exec); the running tray instance receives it.
#include <cstddef>
#include <string>

namespace tray {

class TrayMsg {
public:
    // The longest command line a message gives: CreateProcess takes 32,767 characters with
    // the terminating null, and the program's quoted path (at most MAX_PATH + 33 characters)
    // goes in front.
    static constexpr size_t max_command_line = 32000;

    virtual ~TrayMsg() = default;
    // The command and its payload, without the program path; at most max_command_line
    // characters.
    virtual std::wstring get_command_line() const = 0;
};

// An infected attachment was deleted from a mail: "/attach_deleted <r><file>NAME</file>
// <infection>THREAT</infection></r>" (one word after the command). The tray reads the
// payload up to the first white space and decodes it as XML, so the names are written
// with "&", "<", ">" and every white-space character as character references. A name too
// long for the command line is cut and ends with an ellipsis; the payload stays whole.
class MsgAttachDeleted : public TrayMsg {
public:
    MsgAttachDeleted(const std::wstring& file_name, const std::wstring& threat_name);
    std::wstring get_command_line() const override;

private:
    std::wstring file_name_;
    std::wstring threat_name_;
};

} // namespace tray
