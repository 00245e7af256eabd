#pragma once
// The common controls and the rich edit control ("RichEd20.dll") for the main view's
// window, prepared once per process by the first main view at its first commit tick,
// after the page has been shown: no control of the page needs them to appear. Never
// while the library loads, where loading a library under the loader lock can deadlock.

namespace kst {

// The common controls and rich edit libraries stay loaded until the process ends.
// Failures are logged.
void prepare_common_controls();

} // namespace kst
