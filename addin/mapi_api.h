#pragma once
// The boundary of the MAPI library Outlook installs, as far as the add-in binds it:
// the entry points by their export names (the decorated ones are exported under those
// very names on every architecture), their signatures, the initialisation record, and the
// component-path function of the MAPI stub library. Declared once for the add-in and the
// stand-ins that play MAPI.
#include <windows.h>

namespace mapi_api {

// MAPIInitialize's record.
struct init_record {
    ULONG version;
    ULONG flags;
};
constexpr ULONG init_version = 0;
constexpr ULONG multithread_notifications = 1;

// The objects behind the pointers are MAPI's; the add-in passes none of them.
using logon_ex = HRESULT(WINAPI*)(ULONG_PTR ui_parameter, LPSTR profile, LPSTR password, ULONG flags,
                                  void** session);
using initialize = HRESULT(WINAPI*)(void* record);
using uninitialize = void(WINAPI*)();
using allocate_buffer = HRESULT(WINAPI*)(ULONG size, void** buffer);
using free_buffer = ULONG(WINAPI*)(void* buffer);
using query_all_rows = HRESULT(WINAPI*)(void* table, void* columns, void* restriction, void* sort_order,
                                        LONG maximum_rows, void** rows);
using this_thread_advise_sink = HRESULT(WINAPI*)(void* sink, void** thread_sink);
using get_one_prop = HRESULT(WINAPI*)(void* object, ULONG tag, void** value);
using set_one_prop = HRESULT(WINAPI*)(void* object, void* value);
using free_prows = void(WINAPI*)(void* rows);

// The ten entry points in the order they are bound.
inline constexpr const char* entry_names[] = {
    "MAPILogonEx",    "MAPIInitialize",    "MAPIUninitialize",         "MAPIAllocateBuffer",
    "MAPIFreeBuffer", "HrQueryAllRows@24", "HrThisThreadAdviseSink@8", "HrGetOneProp@12",
    "HrSetOneProp@8", "FreeProws@4"};
constexpr size_t entry_count = sizeof(entry_names) / sizeof(entry_names[0]);
constexpr size_t initialize_index = 1;
constexpr size_t uninitialize_index = 2;

// Of mapistub.dll (or mapi32.dll): the path of an installed component's library for a
// qualifier (null for none), installing it when `install` is set.
using get_component_path = BOOL(WINAPI*)(LPCSTR component, LPCSTR qualifier, LPSTR path, DWORD path_size,
                                         BOOL install);
constexpr const char* get_component_path_name = "FGetComponentPath";

} // namespace mapi_api
