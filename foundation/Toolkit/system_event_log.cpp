/*
 * Binds three advapi32 functions by name, registers an event source with them and then turns each
 * log line into one event record. The constructor either completes all of this or throws, so
 * write() and the destructor use the pointers and the source handle without checking them.
 */
#include "Toolkit/system_event_log.h"

#include "replay/exception.h"
#include "replay/unicode.h"

namespace Toolkit {
namespace {

const wchar_t advapi_name[] = L"advapi32.dll";
constexpr int error_level = 3;

template <class Function> Function entry_point(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

system_event_log::system_event_log(const std::wstring& source_name)
{
    advapi_ = LoadLibraryW(advapi_name);
    if (!advapi_) throw replay::exception_w(L"Error of loading %s", advapi_name);
    deregister_event_source_ = entry_point<deregister_event_source_fn>(advapi_, "DeregisterEventSource");
    register_event_source_ = entry_point<register_event_source_fn>(advapi_, "RegisterEventSourceW");
    report_event_ = entry_point<report_event_fn>(advapi_, "ReportEventW");
    if (!deregister_event_source_ || !register_event_source_ || !report_event_) {
        // The destructor does not run for a constructor that throws, so the library is released
        // here by hand.
        FreeLibrary(advapi_);
        throw replay::exception_w(L"Error of GetProcAddress");
    }
    source_ = register_event_source_(nullptr, source_name.c_str());
    if (!source_) {
        FreeLibrary(advapi_);
        throw replay::exception_w(L"Error of RegisterEventSource");
    }
}

system_event_log::~system_event_log()
{
    // The source goes first, since the function that closes it lives in the library unloaded next.
    deregister_event_source_(source_);
    FreeLibrary(advapi_);
}

void system_event_log::write(int level, const std::string& prefix, const std::string& text)
{
    std::wstring line;
    try {
        line = replay::unicode::to_wide(prefix + text, CP_UTF8);
    } catch (const replay::unicode::generic&) {
        // A line that cannot be converted still leaves an entry, with this fixed text.
        line = L"replay::log: unable to convert input to unicode";
    }
    LPCWSTR strings[] = {line.c_str()};
    const WORD type = level == error_level ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
    report_event_(source_, type, 0, 0, nullptr, 1, 0, strings, nullptr);
}

} // namespace Toolkit
