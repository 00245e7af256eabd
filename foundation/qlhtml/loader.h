#pragma once
// One source of the pages, style sheets and images a view asks for. Loaders form a
// chain built by their owner: one that does not know a URL may pass it to the next
// loader it holds.
#include <string>
#include <vector>

namespace qlhtml {

class loader {
public:
    loader() = default;
    virtual ~loader() {}

    // 0: served (bytes filled) or left to the engine (bytes empty); any other value
    // tells the engine to discard the request.
    virtual int load(const std::wstring& url, std::vector<unsigned char>& bytes) = 0;
};

} // namespace qlhtml
