#include "kst/behavior_quarantine.h"

#include "replay/log.h"

namespace kst {

behavior_quarantine::behavior_quarantine()
    : behavior("kst-quarantine", QLH_HANDLE_BEHAVIOR_EVENT | QLH_HANDLE_KEY)
{}

void behavior_quarantine::attached(const htmlayout::element& he)
{
    try {
        element_ = he;
    } catch (...) {
        replay::log_exception("behavior_quarantine::attached");
    }
}

void behavior_quarantine::detached(const htmlayout::element& he)
{
    // The object lives as long as the library: it holds no element past its document.
    if (he == element_) element_.release();
}

} // namespace kst
