#pragma once
// Turns the text of one notice message into a notice: the top element's name picks the
// kind's prototype, which reads the task and the fields and is cloned. One parser per
// reader thread; the prototypes keep the last values read and are never handed out.
#include <map>
#include <string>

#include "CommonUpdate/Notice.h"
#include "Toolkit/noncopyable.h"

namespace CommonUpdate {

class notice_parser : public Toolkit::noncopyable {
public:
    notice_parser();

    // An unknown top element (or none, when nothing could be parsed) throws
    // replay::exception_w "Bad input data, unknown tag: %s".
    notice_ptr parse(const std::wstring& text);

private:
    std::map<std::wstring, notice_ptr> prototypes_;
};

} // namespace CommonUpdate
