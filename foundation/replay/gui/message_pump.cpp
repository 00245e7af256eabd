/*
 * Runs the calling thread's queue, offering each message to the active window as dialog input
 * before the normal dispatch.
 */
#include "replay/gui/message_pump.h"

#include <windows.h>

namespace replay {
namespace gui {

int pump_messages()
{
    MSG message;
    BOOL result;
    // A failed GetMessageW gives -1, which is nonzero, so a test for 0 alone would go on with an
    // unfilled message.
    while ((result = GetMessageW(&message, nullptr, 0, 0)) != 0 && result != -1) {
        if (!IsDialogMessageW(GetActiveWindow(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return result;
}

} // namespace gui
} // namespace replay
