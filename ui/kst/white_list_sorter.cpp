#include "kst/white_list_sorter.h"

#include <algorithm>
#include <utility>

#include "kst/exception_reporter.h"
#include "replay/scope.h"

namespace kst {
namespace {

constexpr unsigned stack_size = 262144;
// How many names are keyed between two looks at whether to give up.
constexpr size_t names_between_checks = 256;

// The text's sort key in the user's locale without case: keys compare byte by byte as
// CompareStringW with NORM_IGNORECASE compares the texts, at a fraction of its cost.
std::string sort_key(const std::wstring& text)
{
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const int size = LCMapStringW(LOCALE_USER_DEFAULT, flags, text.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::string();
    std::string key(static_cast<size_t>(size), '\0');
    // With LCMAP_SORTKEY the output is bytes, counted in bytes.
    const int made =
        LCMapStringW(LOCALE_USER_DEFAULT, flags, text.c_str(), -1, reinterpret_cast<LPWSTR>(&key[0]), size);
    key.resize(made > 0 ? static_cast<size_t>(made) : 0);
    return key;
}

// Appends the items to `out` in the order of their shown texts (one key per text, made
// once; equal keys keep their order); false when `abandon` said so.
template <class Items, class Shown, class Make>
bool append_sorted(const Items& items, Shown shown, Make make, std::vector<white_list_sorter::entry>& out,
                   const std::function<bool()>& abandon)
{
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (i % names_between_checks == 0 && abandon && abandon()) return false;
        keys.emplace_back(sort_key(shown(items[i])), i);
    }
    std::sort(keys.begin(), keys.end());
    for (const auto& key : keys) out.push_back(make(items[key.second]));
    return true;
}

} // namespace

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
        if (next_) replaced_.push_back(std::move(next_));
        next_ = std::move(exclusions);
        next_generation_ = generation;
        has_next_ = true;
    }
    replay::set_event_checked(work_event_);
}

bool white_list_sorter::take(sorted& out)
{
    replay::scope guard(lock_);
    if (!has_result_) return false;
    has_result_ = false;
    out = std::move(result_);
    result_ = sorted();
    return true;
}

void white_list_sorter::discard(std::vector<entry> entries)
{
    if (entries.empty()) return;
    {
        replay::scope guard(lock_);
        discarded_.push_back(std::move(entries));
    }
    replay::set_event_checked(work_event_);
}

bool white_list_sorter::make_entries(const av::exclusions& exclusions, std::vector<entry>& out,
                                     const std::function<bool()>& abandon)
{
    out.clear();
    out.reserve(exclusions.folders.size() + exclusions.files.size());
    using file = std::pair<std::wstring, std::wstring>;
    return append_sorted(
               exclusions.folders, [](const std::wstring& folder) -> const std::wstring& { return folder; },
               [](const std::wstring& folder) {
                   return entry{folder, std::wstring(), false};
               },
               out, abandon) &&
           append_sorted(
               exclusions.files, [](const file& f) -> const std::wstring& { return f.first; },
               [](const file& f) {
                   return entry{f.first, f.second, false};
               },
               out, abandon);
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
            std::vector<std::vector<entry>> freed;
            std::vector<std::shared_ptr<const av::exclusions>> freed_lists;
            std::shared_ptr<const av::exclusions> list;
            sorted made;
            {
                replay::scope guard(lock_);
                freed.swap(discarded_);
                freed_lists.swap(replaced_);
                if (has_next_) {
                    list = std::move(next_);
                    made.generation = next_generation_;
                    has_next_ = false;
                }
            }
            freed.clear();
            freed_lists.clear();
            if (!list) break;
            try {
                const bool done =
                    make_entries(*list, made.entries, [&] { return stopping() || newer_waiting(); });
                list.reset();
                if (!done) continue;
                sorted replaced;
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
