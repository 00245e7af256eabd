#pragma once
// The main view's window part: an HTML window whose resources come through the suite
// loader, which passes every URL it does not serve to the given loader.
#include "kst/suite_resources.h"
#include "qlhtml/html_base.h"

namespace kst {

class product_window : public suite_resources, public qlhtml::html_base {
public:
    // `pages` is not owned and must outlive the window.
    explicit product_window(qlhtml::loader* pages) : suite_resources(pages), html_base(&suite_loader_) {}
};

} // namespace kst
