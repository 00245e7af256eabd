/*
 * Drives real windows and dialogs through the gui wrappers and checks how an object and its handle
 * stay bound to each other. The system calls a static procedure, which finds the object through
 * the pointer in the window's user data and passes the message to the virtual handle_message. The
 * test classes override that method to record what arrives or to throw on request. Messages are
 * mostly sent from the creating thread, so the handler has finished when SendMessageW returns.
 */
#include "replay/gui/dialog.h"
#include "replay/gui/message_pump.h"
#include "replay/gui/window.h"
#include "replay/gui/window_class.h"

#include <cstdint>
#include <new>

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"
#include "util/system_error.h"

namespace {

using replay::gui::base;

// The process id keeps programs running side by side apart. The tick count advances in steps of
// several milliseconds, so two calls in quick succession with one stem can give the same name;
// callers use different stems and keep the result.
std::wstring unique_class_name(const wchar_t* stem)
{
    return std::wstring(stem) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(GetTickCount());
}

const UINT throw_message = WM_APP + 1;
const UINT throw_unknown_message = WM_APP + 2;

// Records the messages a test sends. WM_APP answers 42, a value the default procedure would not
// give, so a test can tell whether the object or the default procedure handled it.
class test_window : public replay::gui::window {
public:
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override
    {
        switch (message) {
        case WM_CREATE:
            // WM_CREATE arrives before the creating call returns, so a handle seen here proves the
            // object was bound during creation and not afterwards.
            handle_at_create = handle();
            break;
        case WM_APP:
            ++app_messages;
            last_window = window;
            last_wparam = wparam;
            last_lparam = lparam;
            return 42;
        case throw_message:
            throw replay::exception("boom");
        case throw_unknown_message:
            // An int does not derive from any exception class, so only a catch-all handler can
            // stop it.
            throw 7;
        }
        return replay::gui::window::handle_message(window, message, wparam, lparam);
    }

    HWND handle_at_create = nullptr;
    HWND last_window = nullptr;
    WPARAM last_wparam = 0;
    LPARAM last_lparam = 0;
    int app_messages = 0;
};

// Registered once for the tests of this program and unregistered when it ends.
const replay::gui::window_class& test_class()
{
    static replay::gui::window_class registered =
        replay::gui::register_window_class(unique_class_name(L"test"));
    return registered;
}

// Memory above 4 GiB, so that a pointer cut to 32 bits would show.
class high_memory {
public:
    // MEM_TOP_DOWN asks for the highest free address; the test still has to check that it got one
    // above 4 GiB.
    high_memory()
        : memory_(VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE))
    {}
    // MEM_RELEASE requires a size of 0 and frees the whole reservation. No destructor runs for an
    // object placed in this memory, so its user must destroy it first.
    ~high_memory() { VirtualFree(memory_, 0, MEM_RELEASE); }
    void* get() const { return memory_; }

private:
    void* memory_;
};

} // namespace

TEST(window_class, registering_a_name_twice_fails_with_the_system_text)
{
    const std::wstring name = unique_class_name(L"twice");
    replay::gui::window_class first = replay::gui::register_window_class(name);
    EXPECT_NE(0, first.atom());
    try {
        replay::gui::register_window_class(name);
        FAIL() << "no exception";
    } catch (const base::generic& e) {
        // The expected text is fetched from the system because it depends on the language of
        // Windows.
        const std::string system_text = util::system_error_text(ERROR_CLASS_ALREADY_EXISTS);
        ASSERT_FALSE(system_text.empty());
        EXPECT_EQ("gui", e.category());
        EXPECT_EQ("RegisterClassEx failed: " + system_text, e.message());
        EXPECT_EQ("gui[RegisterClassEx failed: " + system_text + "]", std::string(e.what()));
    }
    // Once unregistered, the name is free again.
    replay::gui::unregister_window_class(first);
    EXPECT_EQ(0, first.atom());
    replay::gui::window_class again = replay::gui::register_window_class(name);
    EXPECT_NE(0, again.atom());
}

TEST(window, an_object_above_4_gib_is_reached_through_its_window)
{
    high_memory memory;
    ASSERT_GT(reinterpret_cast<std::uintptr_t>(memory.get()), 0xFFFFFFFFull) << "no memory above 4 GiB";
    // Placement new puts the object at the high address, so it must never be deleted: its
    // destructor is called by hand at the end, before the memory goes.
    auto* object = new (memory.get()) test_window;
    const WPARAM wide_value = static_cast<WPARAM>(0x123456789ull); // all of it on 64-bit

    object->create_top_level_window(test_class());
    HWND handle = object->handle();
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(handle, object->handle_at_create);
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(object), GetWindowLongPtrW(handle, GWLP_USERDATA));
    EXPECT_EQ(42, SendMessageW(handle, WM_APP, wide_value, -5));
    EXPECT_EQ(handle, object->last_window);
    EXPECT_EQ(wide_value, object->last_wparam);
    EXPECT_EQ(-5, object->last_lparam);
    EXPECT_FALSE(GetWindowLongPtrW(handle, GWL_STYLE) & WS_VISIBLE);

    // The local copy of the handle is needed from here on, since the object forgets its own once
    // the window is destroyed.
    object->destroy_window();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(nullptr, object->handle());
    object->~test_window();
}

TEST(window, an_exception_in_a_handler_is_logged_and_the_window_carries_on)
{
    test_window object;
    object.create_top_level_window(test_class());
    test_support::captured_log log;

    // The exception must not leave the window procedure, which is called by the system; the sender
    // gets 0 instead.
    EXPECT_EQ(0, SendMessageW(object.handle(), throw_message, 0, 0));
    EXPECT_EQ(0, SendMessageW(object.handle(), throw_unknown_message, 0, 0));
    EXPECT_TRUE(log.has_line("replay::gui::window::window_procedure exception: [boom]")) << log.dump();
    EXPECT_TRUE(log.has_line("replay::gui::window::window_procedure unknown exception caught")) << log.dump();

    EXPECT_EQ(42, SendMessageW(object.handle(), WM_APP, 1, 2));
    object.destroy_window();
}

TEST(window, a_window_outliving_its_object_falls_back_to_the_default_procedure)
{
    // Declared outside the block because the window is examined after its object is gone.
    HWND handle;
    {
        test_window object;
        object.create_top_level_window(test_class());
        handle = object.handle();
    }
    ASSERT_TRUE(IsWindow(handle));
    EXPECT_EQ(0, GetWindowLongPtrW(handle, GWLP_USERDATA));
    // 0 comes from the default procedure; the object would have answered 42. Cleared user data
    // keeps the procedure from reaching a destroyed object.
    EXPECT_EQ(0, SendMessageW(handle, WM_APP, 1, 2));
    EXPECT_TRUE(SetWindowTextW(handle, L"still here"));
    wchar_t text[32] = {};
    GetWindowTextW(handle, text, 32);
    EXPECT_STREQ(L"still here", text);
    EXPECT_TRUE(DestroyWindow(handle));
}

TEST(window, child_windows_and_destruction_by_the_parent)
{
    test_window parent, child;
    parent.create_top_level_window(test_class());
    child.create_child_window(test_class(), parent.handle());
    EXPECT_EQ(parent.handle(), GetParent(child.handle()));
    EXPECT_TRUE(GetWindowLongPtrW(child.handle(), GWL_STYLE) & WS_CHILD);

    // Windows destroys child windows along with their parent. The child object learns of it from
    // its own window's messages, so its handle is cleared too, and a later destroy_window does
    // nothing.
    parent.destroy_window(); // takes the child with it
    EXPECT_EQ(nullptr, child.handle());
    EXPECT_NO_THROW(child.destroy_window());
}

TEST(window, top_level_operations)
{
    test_window first, second;
    first.create_top_level_window(test_class());
    second.create_top_level_window(test_class());

    ASSERT_EQ(0, GetWindowLongPtrW(first.handle(), GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE);
    // SetWindowLongPtrW returns the previous value but also 0 on failure, so a cleared style can
    // make a successful call look like a failed one.
    SetWindowLongPtrW(first.handle(), GWL_STYLE, 0);
    EXPECT_NO_THROW(first.set_popup_style()); // a previous style of 0 is no failure
    const LONG_PTR style = GetWindowLongPtrW(first.handle(), GWL_STYLE);
    EXPECT_EQ(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
              style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CHILD | WS_THICKFRAME));

    // The arguments are edges, not a size: right 310 less left 10 gives a width of 300, and bottom
    // 220 less top 20 a height of 200.
    first.move_window(10, 20, 310, 220);
    RECT r;
    GetWindowRect(first.handle(), &r);
    EXPECT_EQ(10, r.left);
    EXPECT_EQ(20, r.top);
    EXPECT_EQ(300, r.right - r.left);
    EXPECT_EQ(200, r.bottom - r.top);

    // Without SWP_NOACTIVATE the window is also activated, which moves it to the top of
    // its group: only the call itself is checked.
    EXPECT_NO_THROW(second.set_z_order(first));

    first.destroy_window();
    second.destroy_window();
}

TEST(window, operations_without_a_window_fail_with_their_texts)
{
    test_window none, other;
    EXPECT_NO_THROW(none.destroy_window());
    struct {
        const char* text;
        // Lambdas without captures convert to this plain function pointer. The second window is
        // used only by the z-order case.
        void (*call)(test_window&, test_window&);
    } cases[] = {
        {"SetWindowLong failed: ", [](test_window& w, test_window&) { w.set_popup_style(); }},
        {"SetWindowPos failed: ", [](test_window& w, test_window& o) { w.set_z_order(o); }},
        {"MoveWindow failed: ", [](test_window& w, test_window&) { w.move_window(0, 0, 10, 10); }},
        {"CreateWindow failed: ",
         [](test_window& w, test_window&) { w.create_top_level_window(replay::gui::window_class()); }},
    };
    for (const auto& c : cases) {
        try {
            c.call(none, other);
            // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const base::generic& e) {
            EXPECT_EQ("gui", e.category());
            // Position 0 means the message starts with the text; what follows is not compared.
            EXPECT_EQ(0u, e.message().find(c.text)) << e.message();
        }
    }
}

TEST(pump_messages, dispatches_until_quit)
{
    test_window object;
    object.create_top_level_window(test_class());
    PostMessageW(object.handle(), WM_APP, 5, 6);
    PostMessageW(object.handle(), WM_APP, 7, 8);
    // The quit request is delivered only once the posted messages are used up, so both WM_APP
    // messages are dispatched first. The pump returns 0, not the exit code 3.
    PostQuitMessage(3);
    EXPECT_EQ(0, replay::gui::pump_messages());
    EXPECT_EQ(2, object.app_messages);
    EXPECT_EQ(7u, object.last_wparam);
    object.destroy_window();
}

namespace {

// Unlike a window procedure, a dialog procedure returns nonzero to say that it handled the
// message.
class test_dialog : public replay::gui::dialog {
public:
    INT_PTR handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override
    {
        if (message == WM_INITDIALOG) {
            initialised = window;
            return TRUE;
        }
        if (message == WM_APP) {
            ++app_messages;
            return 1;
        }
        if (message == throw_message) throw replay::exception("dialog boom");
        return replay::gui::dialog::handle_message(window, message, wparam, lparam);
    }

    HWND initialised = nullptr;
    int app_messages = 0;
};

// An empty, hidden dialog template.
struct empty_template {
    // The DLGTEMPLATE header takes 9 words, and the menu, class and title follow as one zero word
    // each, meaning none: 12 of the 16 words. The template must start on a DWORD boundary, hence
    // the alignas.
    alignas(4) WORD words[16] = {};
    empty_template()
    {
        auto* t = reinterpret_cast<DLGTEMPLATE*>(words);
        t->style = WS_POPUP;
        t->cx = 100;
        t->cy = 50;
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words); }
};

} // namespace

TEST(dialog, is_bound_at_initialisation_and_survives_a_throwing_handler)
{
    empty_template dialog_template;
    test_dialog object;
    // The object's address travels as the init parameter and arrives with WM_INITDIALOG. It is
    // converted to the base pointer first because an integer carries no type: the receiver must
    // cast back to exactly the type that was put in.
    HWND handle = CreateDialogIndirectParamW(
        GetModuleHandleW(nullptr), dialog_template.get(), nullptr, replay::gui::dialog::dialog_procedure,
        reinterpret_cast<LPARAM>(static_cast<replay::gui::dialog*>(&object)));
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(handle, object.initialised);
    EXPECT_EQ(handle, object.handle());
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&object), GetWindowLongPtrW(handle, GWLP_USERDATA));

    test_support::captured_log log;
    SendMessageW(handle, throw_message, 0, 0);
    EXPECT_TRUE(log.has_line("replay::gui::dialog::dialog_procedure exception: [dialog boom]")) << log.dump();
    // The counter shows that the dialog is still bound to its object after the exception.
    SendMessageW(handle, WM_APP, 0, 0);
    EXPECT_EQ(1, object.app_messages);

    object.destroy_window();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(nullptr, object.handle());
}
