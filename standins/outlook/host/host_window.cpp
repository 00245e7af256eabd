/*
 * Shows the mail store in a top-level window and feeds command lines to the command runner. Lines
 * come from a script or from WM_COPYDATA; apart from quit and the script's sleep they go through
 * execute(), which runs the split words, traces the outcome and redraws. A sleep sets a timer and
 * returns to the message loop, and WM_TIMER takes the script up at the following line. The store
 * calls refresh() through its on_change hook for as long as the window object lives.
 */
#include "host_window.h"

#include <commctrl.h>

#include "mail_store.h"
#include "text.h"
#include "trace.h"

namespace outlook_host {
namespace {

constexpr UINT_PTR script_timer = 1;
constexpr int column_count = 8;

} // namespace

// Passes this to CreateWindowExW so that procedure() can tie the window to the object. The WM_SIZE
// messages sent during creation get default handling, because window_ is still null then; layout()
// is therefore called here once both child controls exist.
host_window::host_window(command_runner& commands) : commands_(commands)
{
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = &host_window::procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background given as a system colour must be the colour's index plus one, cast to a
    // brush handle.
    description.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    description.lpszClassName = class_name;
    RegisterClassExW(&description);
    window_ = CreateWindowExW(0, class_name, L"Outlook (stand-in)", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, 1120, 420, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    // The object owns this font. WM_SETFONT only lends it to the controls, so it must outlive
    // them.
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    status_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 0, 0, window_,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0, 0, 0, 0, window_, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const struct {
        const wchar_t* title;
        int width;
    } columns[] = {{L"Store", 110},      {L"Folder", 60},       {L"Message id", 150}, {L"Subject", 190},
                   {L"Recipients", 180}, {L"Attachments", 250}, {L"Saved", 45},       {L"Entry id", 90}};
    // column_count is also the size of the cells array in refresh(), so a new column needs a title
    // here, a cell there and a higher count.
    for (int i = 0; i < column_count; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<wchar_t*>(columns[i].title);
        column.cx = columns[i].width;
        ListView_InsertColumn(list_, i, &column);
    }
    // The hook captures this, so the destructor has to clear it before the object goes.
    the_store().on_change = [this] { refresh(); };
    layout();
    refresh();
    ShowWindow(window_, SW_SHOWNORMAL);
}

host_window::~host_window()
{
    // Cleared first, so that no store change can call refresh() on a window that is being
    // destroyed.
    the_store().on_change = nullptr;
    // Destroying the window destroys the child controls too, which is why the font they use is
    // deleted after it. If the window is already gone, WM_NCDESTROY has set window_ to null.
    if (window_) DestroyWindow(window_);
    if (font_) DeleteObject(font_);
}

// Replaces the current script and runs it at once: the call returns at the first sleep or quit, or
// at the end of the lines.
void host_window::start_script(std::vector<std::wstring> lines)
{
    script_ = std::move(lines);
    next_line_ = 0;
    continue_script();
}

bool host_window::execute(const std::wstring& line)
{
    std::vector<std::wstring> words = split_command(line);
    std::wstring error;
    // Events run the add-in's handlers on this thread: their time counts as the loop's.
    LARGE_INTEGER frequency{};
    LARGE_INTEGER before{};
    LARGE_INTEGER after{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    bool done = commands_.run(words, error);
    QueryPerformanceCounter(&after);
    // Only fire commands are recorded. Ticks become milliseconds: 25,000 ticks at a frequency of
    // 10,000,000 per second give 2.5.
    if (!words.empty() && words[0] == L"fire")
        commands_.record_events(1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) /
                                static_cast<double>(frequency.QuadPart));
    trace(L"command " + line + L" -> " + (done ? L"done" : L"refused: " + error));
    refresh();
    return done;
}

void host_window::continue_script()
{
    while (next_line_ < script_.size()) {
        // The position moves on before the line runs, so that a sleep resumes after itself. With a
        // sleep as the second of three lines, next_line_ is 2 when the timer is set, and the timer
        // continues with the third.
        const std::wstring line = script_[next_line_++];
        std::vector<std::wstring> words = split_command(line);
        if (words.empty() || words[0][0] == L'#') continue;
        // A sleep without exactly one argument is not taken here and goes to execute() like any
        // other command.
        if (words[0] == L"sleep" && words.size() == 2) {
            SetTimer(window_, script_timer, static_cast<UINT>(std::wcstoul(words[1].c_str(), nullptr, 10)),
                     nullptr);
            return;
        }
        if (words[0] == L"quit") {
            PostQuitMessage(0);
            return;
        }
        execute(line);
    }
}

void host_window::layout()
{
    RECT client{};
    GetClientRect(window_, &client);
    // The status text has two lines and gets a fixed 40 pixels from y = 6; the list fills the rest
    // from y = 50. A client area of 1100 by 380 gives a list 330 high.
    MoveWindow(status_, 8, 6, client.right - 16, 40, TRUE);
    MoveWindow(list_, 0, 50, client.right, client.bottom - 50, TRUE);
}

// Rebuilds the status text and every row from the store; nothing is updated in place, so a
// selection in the list does not survive.
void host_window::refresh()
{
    const mail_store& store = the_store();
    std::wstring status = L"Outlook " + store.version + L"   profile " + store.profile + L"   add-in: " +
                          commands_.addin_state() + L"\r\nStores: ";
    for (size_t i = 0; i < store.stores().size(); ++i) {
        const store_data& s = store.stores()[i];
        status += (i ? L",  " : L"") + s.name + L" (" + store_kind_name(s.kind) + L", " +
                  (s.has_account ? account_type_name(s.account_type) : L"no account") + L")";
    }
    if (store.stores().empty()) status += L"none";
    SetWindowTextW(status_, status.c_str());

    // Drawing is off while the rows are replaced, to avoid flicker. It has to be turned on again
    // below, and the list invalidated, for the new rows to appear.
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list_);
    int row = 0;
    for (const auto& mail : store.mails()) {
        std::wstring attachments;
        for (const auto& a : mail->attachments)
            attachments += (attachments.empty() ? L"" : L", ") + a.file_name + L" (" +
                           std::to_wstring(a.bytes.size()) + L" B)";
        std::wstring recipients;
        for (const auto& r : mail->recipients)
            recipients += (recipients.empty() ? L"" : L", ") +
                          std::wstring(r.type == 2   ? L"cc "
                                       : r.type == 3 ? L"bcc "
                                                     : L"") +
                          r.name;
        // "Saved": how often the item was saved (the add-in saves each mail it takes).
        const std::wstring cells[column_count] = {store.stores()[mail->store].name,
                                                  mail->folder,
                                                  mail->message_id,
                                                  mail->is_mail ? mail->subject
                                                                : L"[meeting] " + mail->subject,
                                                  recipients,
                                                  attachments,
                                                  std::to_wstring(mail->saves),
                                                  mail->entry_id};
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        // The list copies the text, so the pointers into cells need to last only for the calls.
        // The row must be inserted with column 0 before its other columns can be set.
        item.pszText = const_cast<wchar_t*>(cells[0].c_str());
        ListView_InsertItem(list_, &item);
        for (int column = 1; column < column_count; ++column)
            ListView_SetItemText(list_, row, column, const_cast<wchar_t*>(cells[column].c_str()));
        ++row;
    }
    SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
}

LRESULT CALLBACK host_window::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // WM_NCCREATE carries the pointer given to CreateWindowExW. Messages that arrive before it
    // find no object and get default handling, as do those sent before the constructor has stored
    // window_.
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    auto* self = reinterpret_cast<host_window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !self->window_) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT host_window::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (!data || data->dwData != 0) return FALSE;
        // The length comes from cbData in bytes, so 8 bytes make the four characters of "quit" and
        // no terminator is needed. The text is copied because the sender's data is valid only
        // during this message.
        std::wstring line(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
        if (line == L"quit") {
            PostQuitMessage(0);
            return TRUE;
        }
        return execute(line) ? TRUE : FALSE;
    }
    case WM_TIMER:
        if (wparam == script_timer) {
            // A window timer repeats until it is killed. It is killed before the script goes on,
            // because the next sleep sets a timer with the same id.
            KillTimer(window_, script_timer);
            continue_script();
        }
        return 0;
    case WM_SIZE:
        layout();
        return 0;
    // Not passed to DefWindowProcW, which would destroy the window at once; it stays until the
    // destructor runs.
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        window_ = nullptr;
        return 0;
    default:
        return DefWindowProcW(window_, message, wparam, lparam);
    }
}

} // namespace outlook_host
