#pragma once
// "kst-white-list": after each row click on the white list, the remove button is enabled
// only while a row is selected. The list's rows are "option" elements.
#include "htmlayout/behavior.h"

namespace kst {

class behavior_white_list : public htmlayout::behavior {
public:
    behavior_white_list();
    void attached(const htmlayout::element& he) override;
    void detached(const htmlayout::element& he) override;
    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override;

private:
    htmlayout::element element_;
};

} // namespace kst
