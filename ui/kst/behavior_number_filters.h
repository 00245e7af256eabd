#pragma once
// "proxy-port", "hours", "minutes": keep a text field a valid number while the user types.
// Before each change the field's text is remembered when it is valid; after the change an
// invalid text is replaced by the last valid one. One object serves every field of its
// kind, so the fields of one kind share the remembered text. Empty counts as valid.
#include <cstddef>
#include <string>

#include "htmlayout/behavior.h"

namespace kst {

class behavior_number_filter : public htmlayout::behavior {
public:
    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override;

protected:
    struct limits {
        size_t max_length;
        long largest;
        // The port field puts the text back only when it differs from the remembered one,
        // and keeps the caret and selection where they were.
        bool keep_selection;
    };
    behavior_number_filter(const char* name, limits rules);

    std::wstring last_good_text;

private:
    bool valid(const std::wstring& text) const;

    limits rules_;
};

class behavior_proxy_port : public behavior_number_filter {
public:
    behavior_proxy_port();
};

class behavior_hours : public behavior_number_filter {
public:
    behavior_hours();
};

class behavior_minutes : public behavior_number_filter {
public:
    behavior_minutes();
};

} // namespace kst
