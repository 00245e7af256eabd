/*
 * Searches files and buffers for fixed byte patterns. load builds the signature list once, from
 * the built-in test string and the text file, and hands it out as const, so searching leaves the
 * scanner itself unchanged. scan_bytes runs search over one buffer; scan_file feeds it a file
 * block by block and turns buffer positions into file offsets.
 */
#include "signature_scanner.h"

#include "engine/common/eicar.h"
#include "engine/common/message_pipe.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace standins::engine::host {

// The searcher keeps pointers into pattern, so pattern must be declared before it and a signature
// must not be moved or copied. That is why the scanner holds each one through a unique_ptr.
struct signature_scanner::signature {
    signature(std::wstring n, int32_t k, std::string p)
        : name(std::move(n)), kind(k), pattern(std::move(p)),
          searcher(pattern.data(), pattern.data() + pattern.size())
    {}
    std::wstring name;
    int32_t kind;
    std::string pattern;
    std::boyer_moore_horspool_searcher<const char*> searcher;
};

namespace {

constexpr size_t block_size = 1024 * 1024;

std::wstring widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// 0 stands for an unknown word and makes load drop the line.
int32_t kind_of(const std::string& word)
{
    if (word == "virus" || word == "1") return 1;
    if (word == "spyware" || word == "2") return 2;
    if (word == "complex" || word == "3") return 3;
    return 0;
}

// After "text:" the rest is taken as it stands, inner spaces included. After "hex:" each two
// digits make one byte, so "00ff10ab" gives four bytes; an odd count or an empty pattern is
// refused. Zero bytes are allowed, as the length comes from the string and not from a terminator.
bool parse_pattern(const std::string& pattern_text, std::string& pattern)
{
    if (pattern_text.compare(0, 5, "text:") == 0) {
        pattern = pattern_text.substr(5);
        return !pattern.empty();
    }
    if (pattern_text.compare(0, 4, "hex:") == 0) {
        std::string hex = pattern_text.substr(4);
        if (hex.empty() || hex.size() % 2) return false;
        pattern.clear();
        for (size_t i = 0; i < hex.size(); i += 2) {
            char* end = nullptr;
            std::string pair = hex.substr(i, 2);
            long v = std::strtol(pair.c_str(), &end, 16);
            if (*end) return false;
            pattern.push_back(static_cast<char>(v));
        }
        return true;
    }
    return false;
}

} // namespace

// Defined here, where signature is complete; the unique_ptr members could not destroy it from the
// header.
signature_scanner::signature_scanner() = default;
signature_scanner::~signature_scanner() = default;

void signature_scanner::add(std::wstring name, int32_t kind, std::string pattern)
{
    // Must come before the pattern is moved away in the next statement. scan_file derives the
    // overlap between blocks from this length.
    longest_ = std::max(longest_, pattern.size());
    signatures_.push_back(std::make_unique<signature>(std::move(name), kind, std::move(pattern)));
}

std::shared_ptr<const signature_scanner> signature_scanner::load(const std::wstring& list_path)
{
    std::shared_ptr<signature_scanner> s(new signature_scanner);
    s->add(L"EICAR-Test-File", 1, eicar_test_string());
    std::ifstream in(list_path.c_str());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string kind, name, rest;
        if (!(words >> kind) || kind[0] == '#' || !(words >> name)) continue;
        std::getline(words, rest);
        // With nothing but blanks left, find_first_not_of returns npos and the whole text is
        // erased, so parse_pattern refuses the line.
        rest.erase(0, rest.find_first_not_of(" \t"));
        std::string pattern;
        int32_t k = kind_of(kind);
        if (k && parse_pattern(rest, pattern)) s->add(widen(name), k, pattern);
    }
    return s;
}

std::optional<detection> signature_scanner::search(const uint8_t* data, size_t size, uint64_t base,
                                                   bool viruses, bool spyware) const
{
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    // The first signature in list order wins, even if another one matches earlier in the data.
    // Kind 2 depends on `spyware`, the other kinds on `viruses`.
    for (const auto& s : signatures_) {
        if (s->kind == 2 ? !spyware : !viruses) continue;
        auto hit = std::search(begin, end, s->searcher);
        if (hit != end) return detection{s->name, s->kind, base + static_cast<uint64_t>(hit - begin)};
    }
    return std::nullopt;
}

std::optional<detection> signature_scanner::scan_bytes(const uint8_t* data, size_t size, bool viruses,
                                                       bool spyware) const
{
    return search(data, size, 0, viruses, spyware);
}

bool signature_scanner::scan_file(const std::wstring& path, bool viruses, bool spyware,
                                  std::optional<detection>& found, uint64_t& size, unsigned long& error,
                                  const std::function<bool()>& should_stop) const
{
    found.reset();
    size = 0;
    unique_handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        error = GetLastError();
        return false;
    }
    // Each block is searched together with the tail of the one before, so a pattern that
    // straddles two blocks is still found.
    const size_t keep = longest_ ? longest_ - 1 : 0;
    // One buffer per scanning thread: a fresh megabyte per file costs more under Wine's
    // heap than reading the file.
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < keep + block_size) buffer.resize(keep + block_size);
    size_t carried = 0;
    uint64_t position = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data() + carried, static_cast<DWORD>(block_size), &got, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (got == 0) break;
        size += got;
        size_t have = carried + got;
        // The buffer starts `carried` bytes before `position`. In the second full block with a
        // tail of 9, the base is 1048576 - 9 = 1048567, and a hit at index 4 gets offset 1048571.
        // After a hit the reading goes on without searching, so that size covers the whole file.
        if (!found) found = search(buffer.data(), have, position - carried, viruses, spyware);
        // After short reads there may be fewer bytes than the tail needs; all of them are then
        // kept and the tail grows with the next read.
        size_t next = std::min(keep, have);
        std::memmove(buffer.data(), buffer.data() + have - next, next);
        position += got;
        carried = next;
        // A stop also ends with true and error 0, with size counting just the bytes read so far.
        if (should_stop && should_stop()) break;
    }
    error = 0;
    return true;
}

} // namespace standins::engine::host
