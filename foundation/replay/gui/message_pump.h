#pragma once
// The thread's message loop.
namespace replay {
namespace gui {

// Runs until WM_QUIT (returns 0) or a failed GetMessage (returns -1); messages that the
// active dialog does not take are translated and dispatched.
int pump_messages();

} // namespace gui
} // namespace replay
