#pragma once
// The quick tip of the main view, (re)loaded from "Tips\TipofDay_<language>.xml" under
// its folder whenever the language is set or changes. GUI thread of the main view.
#include <string>

#include "kst/background_worker.h"
#include "kst/bw_message.h"

namespace kst {

class tip_of_the_day {
public:
    // The folder that holds "Tips\"; ends with a backslash.
    explicit tip_of_the_day(std::wstring folder);

    // Keeps the current tip when the language's file has its number, else picks one at
    // random. Without a file for the language the English one is used, and the first
    // time in the process the background service is asked (through `worker`) to update
    // the product. A file that cannot be used throws; the previous tip then stays.
    void load(const std::wstring& language, background_worker::command_queue& worker,
              bw_message_consumer& view);

    const std::wstring& no() const { return no_; }
    const std::wstring& text() const { return text_; }
    const std::wstring& url() const { return url_; }

private:
    const std::wstring folder_;
    std::wstring no_;
    std::wstring text_;
    std::wstring url_;
};

} // namespace kst
