#pragma once
// "kst-quarantine": holds the quarantine page's element; its keys and events are the
// page controller's business.
#include "htmlayout/behavior.h"

namespace kst {

class behavior_quarantine : public htmlayout::behavior {
public:
    behavior_quarantine();
    void attached(const htmlayout::element& he) override;
    void detached(const htmlayout::element& he) override;

private:
    htmlayout::element element_;
};

} // namespace kst
