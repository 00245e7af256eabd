#pragma once
// The head of the main view's loader chain: "suite:" URLs from the suite launcher's
// folder, every other URL passed on.
#include "qlhtml/loader.h"
#include "suite_resources/loader.h"

namespace kst {

class suite_resources {
public:
    // `next` is not owned and must outlive this object.
    explicit suite_resources(qlhtml::loader* next) : suite_loader_(next) {}
    virtual ~suite_resources() = default;
    suite_resources(const suite_resources&) = delete;
    suite_resources& operator=(const suite_resources&) = delete;

protected:
    ::suite_resources::loader suite_loader_;
};

} // namespace kst
