#pragma once
// The translator of the process's main view, for what the library shows without a view
// at hand (the message lightbox). Null while there is no view. GUI thread only.
class translator;

namespace kst {

translator* library_translator();
void set_library_translator(translator* texts);

} // namespace kst
