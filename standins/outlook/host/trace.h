#pragma once
// The host's trace: one line per call into the objects it plays (member, arguments,
// result), per event fired and per step of driving the add-in, appended (UTF-8) to the
// file named by OUTLOOK_TRACE when it is set. Any thread.
#include <string>

namespace outlook_host {

void trace(const std::wstring& line);

} // namespace outlook_host
