/*
 * Saves real files in a temporary folder and checks when, how often and on which thread a running
 * watcher calls back. `save` makes a change, the call-back notes it in a recorder under a lock,
 * and the test thread waits on the condition variable or sleeps and then reads the count. The
 * object a call-back writes to is declared before the watcher, so it is destroyed after it. Tests
 * that change a watched file first sleep 1100 ms, because file times are compared in whole seconds
 * and a change within the second of the first save could go unseen.
 */
#include "replay/file_change_watcher.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Call-backs of one watched file, with the moment each came and the thread it ran on.
struct recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<clock_type::time_point> calls;
    std::vector<std::wstring> paths;
    DWORD thread = 0;

    // Runs on the watcher's thread, with `self` being the pointer given to `add`. The lock covers
    // the three fields together, so a waiter that sees the new count also finds the path and
    // thread that belong to it.
    static void on_change(const replay::watched_file& file, void* self)
    {
        auto* r = static_cast<recorder*>(self);
        std::lock_guard<std::mutex> guard(r->lock);
        r->calls.push_back(clock_type::now());
        r->paths.push_back(file.path);
        r->thread = GetCurrentThreadId();
        r->changed.notify_all();
    }

    // Waits (generously) until at least `count` call-backs have come; returns the count.
    size_t wait_for(size_t count, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate is tested before the first wait, so call-backs that came earlier count and
        // a spurious wake-up does not end the wait. On a time-out the smaller count is returned,
        // and the caller's comparison fails instead of hanging.
        changed.wait_for(guard, limit, [&] { return calls.size() >= count; });
        return calls.size();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls.size();
    }
};

// CREATE_ALWAYS cuts an existing file to nothing before the write. ASSERT_NE returns from this
// function alone: a failed open marks the test as failed, but the caller goes on.
void save(const std::wstring& path, const char* text)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

// Longer than the settle time plus the one-second steps of file times.
const DWORD quiet_ms = 4500;

} // namespace

TEST(file_change_watcher, a_burst_of_saves_gives_one_call_back_after_it_settles)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"suite.cfg");
    save(path, "0");
    recorder changes;
    replay::file_change_watcher watcher;
    watcher.add(path, &recorder::on_change, &changes);
    watcher.start();
    Sleep(1100); // the first save's time is left behind

    // Writes "x", "xx" and "xxx" about 350 ms apart, so each save comes before the one before it
    // has settled. There is no pause after the third, so that `last_save` is taken right behind
    // it.
    for (int i = 1; i <= 3; ++i) {
        save(path, std::string(i, 'x').c_str());
        if (i < 3) Sleep(350);
    }
    const auto last_save = clock_type::now();

    ASSERT_EQ(1u, changes.wait_for(1));
    Sleep(quiet_ms);
    // `wait_for(1)` returns at the first call-back, so a second one for the same burst would show
    // only after this quiet time.
    EXPECT_EQ(1u, changes.count());
    // File times count whole seconds, so the settle time is at least one full second.
    EXPECT_GE(changes.calls[0] - last_save, std::chrono::milliseconds(900));
    EXPECT_EQ(path, changes.paths[0]);
    EXPECT_NE(GetCurrentThreadId(), changes.thread);
}

TEST(file_change_watcher, only_the_changed_file_of_a_folder_is_reported)
{
    test_support::temp_folder folder;
    const std::wstring first = folder.file(L"suite.cfg"), second = folder.file(L"product_sys.cfg");
    save(first, "1");
    save(second, "2");
    // The neighbour exists before the watcher starts, so the saves in the loop below change a
    // known file, while `new.txt` later covers creation.
    save(folder.file(L"neighbour.txt"), "n");
    recorder first_changes, second_changes;
    replay::file_change_watcher watcher;
    watcher.add(first, &recorder::on_change, &first_changes);
    watcher.add(second, &recorder::on_change, &second_changes);
    watcher.start();
    Sleep(1100);

    // Writes, a new file and a rename next to the watched files: nothing of theirs changed.
    for (int i = 0; i < 3; ++i) {
        save(folder.file(L"neighbour.txt"), std::string(i + 2, 'n').c_str());
        Sleep(300);
    }
    save(folder.file(L"new.txt"), "new");
    MoveFileW(folder.file(L"new.txt").c_str(), folder.file(L"renamed.txt").c_str());
    Sleep(quiet_ms);
    EXPECT_EQ(0u, first_changes.count());
    EXPECT_EQ(0u, second_changes.count());

    save(first, "changed");
    // Shows that the watcher was alive all along; without this the zeros above would also fit one
    // that reports nothing.
    EXPECT_EQ(1u, first_changes.wait_for(1));
    Sleep(quiet_ms);
    EXPECT_EQ(1u, first_changes.count());
    EXPECT_EQ(0u, second_changes.count());
}

TEST(file_change_watcher, adding_to_a_running_watcher_keeps_the_earlier_files)
{
    test_support::temp_folder folder;
    const std::wstring first = folder.file(L"first.cfg");
    // The folder must exist before the save, since CreateFileW makes no directories. With it the
    // two files lie in different folders, and the second folder is new to the watcher when it is
    // already running.
    CreateDirectoryW(folder.file(L"other").c_str(), nullptr);
    const std::wstring second = folder.file(L"other\\second.cfg");
    save(first, "1");
    save(second, "2");
    recorder first_changes, second_changes;
    replay::file_change_watcher watcher;
    watcher.add(first, &recorder::on_change, &first_changes);
    watcher.start();
    watcher.add(second, &recorder::on_change, &second_changes);
    Sleep(1100);

    save(first, "first changed");
    save(second, "second changed");
    EXPECT_EQ(1u, first_changes.wait_for(1));
    EXPECT_EQ(1u, second_changes.wait_for(1));
}

TEST(file_change_watcher, a_change_waiting_for_its_call_back_survives_a_restart)
{
    test_support::temp_folder folder;
    const std::wstring first = folder.file(L"first.cfg"), second = folder.file(L"second.cfg");
    save(first, "1");
    save(second, "2");
    recorder first_changes, second_changes;
    replay::file_change_watcher watcher;
    watcher.add(first, &recorder::on_change, &first_changes);
    watcher.start();
    Sleep(1100);

    save(first, "changed");
    // Long enough for the change to be noticed, yet shorter than the settle time, so the call-back
    // is still due when `add` is called.
    Sleep(300);
    watcher.add(second, &recorder::on_change, &second_changes); // restarts the thread
    EXPECT_EQ(1u, first_changes.wait_for(1));
    EXPECT_EQ(0u, second_changes.count());
}

namespace {

struct slow_call_back {
    // A manual-reset event stays set once the call-back has begun, so it does not matter whether
    // the test waits before or after that moment.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    volatile LONG finished = 0;
    ~slow_call_back() { CloseHandle(started); }

    static void on_change(const replay::watched_file&, void* self)
    {
        auto* s = static_cast<slow_call_back*>(self);
        SetEvent(s->started);
        Sleep(3000); // longer than any fixed wait a stop could settle for
        // Set as the last step, so a 1 proves that the call-back ran to its end.
        InterlockedExchange(&s->finished, 1);
    }
};

} // namespace

TEST(file_change_watcher, stop_waits_for_a_running_call_back)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"product.cfg");
    save(path, "1");
    slow_call_back slow;
    replay::file_change_watcher watcher;
    watcher.add(path, &slow_call_back::on_change, &slow);
    watcher.start();
    Sleep(1100);
    save(path, "changed");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(slow.started, 30000));

    watcher.stop();
    // The call-back still has most of its 3 seconds to go when `stop` is called; a stop that
    // returned early would find 0 here, and `slow` could be destroyed under the running call-back.
    EXPECT_EQ(1, slow.finished);
}

TEST(file_change_watcher, idle_watchers_start_and_stop_at_once)
{
    recorder changes;
    replay::file_change_watcher watcher;
    watcher.stop();                                   // never started
    watcher.add(L"", &recorder::on_change, &changes); // ignored
    watcher.add(L"C:\\x.cfg", nullptr, &changes);     // ignored
    watcher.start();                                  // nothing to watch: no thread
    watcher.stop();
    watcher.stop();
    EXPECT_EQ(0u, changes.count());
}
