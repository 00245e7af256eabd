#pragma once
// Serves the "suite:" URLs of the product's pages from the suite launcher's per-machine
// data folder ("<common application data>\<brand>\Lunedra") and hands every other URL
// to the next loader of the chain.
#include <string>
#include <vector>

#include "qlhtml/directory_loader.h"
#include "qlhtml/loader.h"

namespace suite_resources {

class loader : public qlhtml::loader {
public:
    // `next` is not owned and must outlive this loader; null answers other URLs with 0.
    // Needs the settings names (config::init_module).
    explicit loader(qlhtml::loader* next);

    const std::wstring& folder() const { return folder_loader_.folder(); }

    // "suite:" (case-sensitive) is taken off and the rest read below the folder; the
    // folder loader's error for a file that cannot be read passes through.
    int load(const std::wstring& url, std::vector<unsigned char>& bytes) override;

private:
    qlhtml::loader* next_;
    qlhtml::directory_loader folder_loader_;
};

} // namespace suite_resources
