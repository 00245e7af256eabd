#include "kst/white_list_sorter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kst/exception_reporter.h"
#include "replay/scope.h"

namespace kst {
namespace {

constexpr unsigned stack_size = 262144;
// How many names are keyed between two looks at whether to give up.
constexpr size_t names_between_checks = 256;
// Enough for the key of a long path; longer keys take a second call.
constexpr int key_buffer_bytes = 2048;

const std::wstring no_key;

// Appends the text's sort key in the user's locale without case: keys compare byte by
// byte as CompareStringW with NORM_IGNORECASE compares the texts, at a fraction of its
// cost. A text without a key (a failed call) gets an empty one.
void append_sort_key(const std::wstring& text, std::string& keys)
{
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    // With LCMAP_SORTKEY the output is bytes, counted in bytes.
    char buffer[key_buffer_bytes];
    int made = LCMapStringW(LOCALE_USER_DEFAULT, flags, text.c_str(), -1, reinterpret_cast<LPWSTR>(buffer),
                            key_buffer_bytes);
    if (made > 0) {
        keys.append(buffer, static_cast<size_t>(made));
        return;
    }
    const int size = LCMapStringW(LOCALE_USER_DEFAULT, flags, text.c_str(), -1, nullptr, 0);
    if (size <= 0) return;
    std::string key(static_cast<size_t>(size), '\0');
    made =
        LCMapStringW(LOCALE_USER_DEFAULT, flags, text.c_str(), -1, reinterpret_cast<LPWSTR>(&key[0]), size);
    if (made > 0) keys.append(key, 0, static_cast<size_t>(made));
}

// Appends the positions of the items (plus `base`) to `order` in the order of their shown
// texts; false when `abandon` said so.
template <class Items, class Shown>
bool append_sorted(const Items& items, Shown shown, uint32_t base, std::vector<uint32_t>& order,
                   const std::function<bool()>& abandon)
{
    // All keys in one block: item i's key runs from starts[i] to starts[i + 1].
    std::string keys;
    std::vector<size_t> starts;
    starts.reserve(items.size() + 1);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i % names_between_checks == 0 && abandon && abandon()) return false;
        starts.push_back(keys.size());
        append_sort_key(shown(items[i]), keys);
    }
    starts.push_back(keys.size());
    std::vector<uint32_t> positions(items.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<uint32_t>(i);
    const char* const block = keys.data();
    std::sort(positions.begin(), positions.end(), [&](uint32_t a, uint32_t b) {
        const size_t a_size = starts[a + 1] - starts[a];
        const size_t b_size = starts[b + 1] - starts[b];
        const int c = std::memcmp(block + starts[a], block + starts[b], std::min(a_size, b_size));
        if (c != 0) return c < 0;
        if (a_size != b_size) return a_size < b_size;
        return a < b; // equal keys keep their order
    });
    for (const uint32_t position : positions) order.push_back(base + position);
    return true;
}

} // namespace

const std::wstring& white_list_sorter::rows::shown(size_t row) const
{
    const size_t at = order.at(row);
    const size_t folders = source->folders.size();
    return at < folders ? source->folders[at] : source->files.at(at - folders).first;
}

const std::wstring& white_list_sorter::rows::key(size_t row) const
{
    const size_t at = order.at(row);
    const size_t folders = source->folders.size();
    return at < folders ? no_key : source->files.at(at - folders).second;
}

white_list_sorter::white_list_sorter(std::function<void()> ready)
    : ready_(std::move(ready)), work_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      thread_(*this, stack_size)
{}

white_list_sorter::~white_list_sorter() = default;

void white_list_sorter::sort(std::shared_ptr<const av::exclusions> exclusions, unsigned generation)
{
    {
        replay::scope guard(lock_);
        // A list never sorted may be the last reference to a long message: freed on the thread.
        if (has_next_) discarded_.push_back(std::move(next_));
        next_ = rows();
        next_.source = std::move(exclusions);
        next_.generation = generation;
        has_next_ = true;
    }
    replay::set_event_checked(work_event_);
}

bool white_list_sorter::take(rows& out)
{
    replay::scope guard(lock_);
    if (!has_result_) return false;
    has_result_ = false;
    out = std::move(result_);
    result_ = rows();
    return true;
}

void white_list_sorter::discard(rows old)
{
    if (!old.source && old.order.empty()) return;
    {
        replay::scope guard(lock_);
        discarded_.push_back(std::move(old));
    }
    replay::set_event_checked(work_event_);
}

bool white_list_sorter::make_order(const av::exclusions& exclusions, std::vector<uint32_t>& order,
                                   const std::function<bool()>& abandon)
{
    order.clear();
    order.reserve(exclusions.folders.size() + exclusions.files.size());
    using file = std::pair<std::wstring, std::wstring>;
    return append_sorted(
               exclusions.folders, [](const std::wstring& folder) -> const std::wstring& { return folder; },
               0, order, abandon) &&
           append_sorted(
               exclusions.files, [](const file& f) -> const std::wstring& { return f.first; },
               static_cast<uint32_t>(exclusions.folders.size()), order, abandon);
}

bool white_list_sorter::newer_waiting() const
{
    replay::scope guard(lock_);
    return has_next_;
}

unsigned white_list_sorter::run()
{
    const auto stopping = [this] { return WaitForSingleObject(stop_event(), 0) == WAIT_OBJECT_0; };
    const HANDLE wake[] = {stop_event(), work_event_};
    while (WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        while (!stopping()) {
            std::vector<rows> freed;
            rows made;
            {
                replay::scope guard(lock_);
                freed.swap(discarded_);
                if (has_next_) {
                    made = std::move(next_);
                    next_ = rows();
                    has_next_ = false;
                }
            }
            freed.clear();
            if (!made.source) break;
            try {
                if (!make_order(*made.source, made.order, [&] { return stopping() || newer_waiting(); }))
                    continue;
                rows replaced;
                {
                    replay::scope guard(lock_);
                    replaced = std::move(result_);
                    result_ = std::move(made);
                    has_result_ = true;
                }
                ready_();
            } catch (...) {
                // The list stays as it was shown; the next one may still be sorted.
                report_exception("white_list_sorter");
            }
        }
    }
    return 0;
}

} // namespace kst
