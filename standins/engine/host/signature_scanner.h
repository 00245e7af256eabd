#pragma once
// The host's detection: the anti-virus test string plus the signatures of a small list
// file (one per line: kind, name, pattern), each found anywhere in a file or buffer.
//   # comment
//   virus    Test.Virus.Alpha     text:ALPHA-VIRUS-MARKER
//   spyware  Test.Spy.Beta        hex:00ff10ab
//   complex  Test.Complex.Gamma   text:two words
// Kinds: virus, spyware, complex (or 1, 2, 3). Viruses and complex threats are found
// only when viruses are looked for, spyware only when spyware is.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standins::engine::host {

struct detection {
    std::wstring name;
    int32_t kind = 1;
    uint64_t offset = 0;
};

class signature_scanner {
public:
    // The test string and whatever the list file holds (a missing file adds nothing,
    // a line that cannot be read is skipped).
    static std::shared_ptr<const signature_scanner> load(const std::wstring& list_path);

    std::optional<detection> scan_bytes(const uint8_t* data, size_t size, bool viruses, bool spyware) const;

    // Reads the whole file. false when it cannot be opened or read (*error set).
    // `should_stop` is polled between blocks of a large file.
    bool scan_file(const std::wstring& path, bool viruses, bool spyware, std::optional<detection>& found,
                   uint64_t& size, unsigned long& error, const std::function<bool()>& should_stop = {}) const;

    size_t count() const { return signatures_.size(); }

    signature_scanner(const signature_scanner&) = delete;
    signature_scanner& operator=(const signature_scanner&) = delete;
    ~signature_scanner();

private:
    struct signature;
    signature_scanner();
    void add(std::wstring name, int32_t kind, std::string pattern);
    std::optional<detection> search(const uint8_t* data, size_t size, uint64_t base, bool viruses,
                                    bool spyware) const;

    std::vector<std::unique_ptr<signature>> signatures_;
    size_t longest_ = 0;
};

} // namespace standins::engine::host
