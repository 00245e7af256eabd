#pragma once
// The main view's page files: the folder "html" beside the library.
#include "config/folders.h"
#include "qlhtml/directory_loader.h"

namespace kst {

class application_resources {
public:
    application_resources() : html_loader_(qlhtml::make_html_directory_loader(config::module_folder())) {}
    virtual ~application_resources() = default;
    application_resources(const application_resources&) = delete;
    application_resources& operator=(const application_resources&) = delete;

protected:
    qlhtml::directory_loader html_loader_;
};

} // namespace kst
