#ifndef DULMARIC_DULMARIC_API_H
#define DULMARIC_DULMARIC_API_H
/*
 * Binary boundary of the scanning engine library Dulmaric.dll: its twenty entry points,
 * the call-back table handed to DULM_connect and the records that cross the boundary.
 * Plain C so that the engine side and the product's binding share one declaration.
 *
 * Records use natural alignment. Their layout is fixed for the 32-bit process, which is
 * what the engine was built for: the i686 build checks every byte offset below. Texts
 * are zero-terminated UTF-16 strings (a null text reads as empty); a list of texts is a
 * pointer to an array of text pointers followed by a 32-bit count; flags are one byte;
 * times are signed 64-bit seconds since 1970-01-01 00:00 UTC.
 */
#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DULM_connection* DULM_handle;

/* Result codes of every entry point but DULM_connect; any other value counts as success. */
enum {
    DULM_RESULT_SUCCESS = 0,
    DULM_RESULT_BAD_PARAMETERS = 1,
    DULM_RESULT_NOT_RUNNING = 2,
    DULM_RESULT_FAILED = 3
};

/* Raw engine states of the state call-back and DULM_get_engine_state. */
enum {
    DULM_STATE_NO_DEFINITIONS = 0,
    DULM_STATE_IDLE = 1,
    DULM_STATE_SCANNING_MEMORY = 2,
    DULM_STATE_SCANNING_FILES = 3,
    DULM_STATE_SCAN_CANCELING = 4,
    DULM_STATE_SCAN_CANCELED = 5,
    DULM_STATE_SCAN_FINISHED = 6
};
#define DULM_STATE_NOT_READY 0xFFFFFFFFu

/* Raw update states of the update-state call-back. */
enum {
    DULM_UPDATE_FAILED = 0,
    DULM_UPDATE_IDLE = 1,
    DULM_UPDATE_CHECKING = 2,
    DULM_UPDATE_NO_UPDATE = 3,
    DULM_UPDATE_DOWNLOADING = 4,
    DULM_UPDATE_APPLYING = 5,
    DULM_UPDATE_FINISHED = 6,
    DULM_UPDATE_CANCELLED = 7
};

/* Operations of the quarantine call-back. */
enum {
    DULM_QUARANTINE_LIST_OR_ADD = 0,
    DULM_QUARANTINE_RESTORE = 1,
    DULM_QUARANTINE_DELETE = 2,
    DULM_QUARANTINE_ERROR = 3
};

/* What the engine did with an infected object, and the kind of threat. */
enum {
    DULM_ACTION_QUARANTINED = 0,
    DULM_ACTION_DELETED = 1,
    DULM_ACTION_DISINFECTED = 2,
    DULM_ACTION_SKIPPED = 3
};
enum { DULM_KIND_VIRUS = 1, DULM_KIND_SPYWARE = 2, DULM_KIND_COMPLEX = 3 };

/* 100 bytes of fields; the 64-bit date makes the natural size 104. */
typedef struct DULM_engine_settings {
    const WCHAR* engine_version;
    const WCHAR* engine_def_version;
    INT64 engine_def_date;
    UINT8 detect_spyware;
    UINT8 detect_viruses;
    UINT8 use_exclusions;
    UINT8 padding_19;
    UINT32 reserved[2]; /* sent as zero, never read */
    const WCHAR* const* aux_list;
    UINT32 aux_list_count;
    UINT8 use_extensions;
    const WCHAR* const* extensions; /* scanned file extensions */
    UINT32 extensions_count;
    UINT8 ap_scan_archives;
    UINT32 ap_max_scan_file_size;
    UINT32 ap_max_scan_arc_size;
    INT32 ap_scan_type; /* 0..2 */
    INT32 ap_heu_level; /* 0..2 */
    UINT8 ap_try_disinfect;
    UINT8 ap_detect_only;
    const WCHAR* update_url;
    UINT8 use_proxy;
    const WCHAR* proxy_host;
    UINT16 proxy_port;
    const WCHAR* proxy_user;
    const WCHAR* proxy_password;
    UINT8 is_automatic; /* automatic definition updates */
} DULM_engine_settings;

typedef struct DULM_scan_options {
    UINT8 scan_memory;
    UINT8 scan_local_machine;
    const WCHAR* const* paths; /* files and folders to scan */
    UINT32 paths_count;
    INT32 scan_type; /* 0..2 */
    INT32 heu_level; /* 0..2 */
    UINT8 use_extensions;
    UINT8 detect_spyware;
    UINT8 detect_viruses;
    UINT8 try_disinfect;
    UINT8 detect_only;
} DULM_scan_options;

typedef struct DULM_schedule {
    INT32 mode;      /* 0 daily, 1 weekly, 2 monthly */
    INT64 time;      /* next scheduled scan */
    UINT32 weekdays; /* bits 0..6 */
    INT32 day_of_month;
    DULM_scan_options scan_options;
    UINT8 padding_52[8]; /* keeps `enabled` where the engine reads it */
    UINT8 enabled;
    INT64 last_scan_time;
} DULM_schedule;

/* One excluded file: `key` (text A) is what the product removes the entry by,
   `name` (text B) is what it shows. */
typedef struct DULM_excluded_file {
    const WCHAR* key;
    const WCHAR* name;
} DULM_excluded_file;

typedef struct DULM_exclusions {
    const WCHAR* const* folders;
    UINT32 folders_count;
    const DULM_excluded_file* files;
    UINT32 files_count;
} DULM_exclusions;

typedef struct DULM_infection {
    const WCHAR* object; /* the infected object */
    const WCHAR* name;   /* the infection's name */
    const WCHAR* const* details;
    UINT32 details_count;
    INT32 action; /* DULM_ACTION_* */
    INT32 status;
    INT32 kind; /* DULM_KIND_* */
} DULM_infection;

typedef struct DULM_quarantine_item {
    const WCHAR* folder;    /* folder the object came from */
    const WCHAR* file_name; /* folder + "\" + file_name is its original path */
    const WCHAR* infection_name;
    UINT64 number;
    INT64 time;               /* when it was quarantined */
    const WCHAR* unique_name; /* identity inside the quarantine */
} DULM_quarantine_item;

/* Call-backs: C calling convention, the context given to DULM_connect first. */
typedef void (*DULM_state_callback)(void* context, UINT32 raw_state);
typedef void (*DULM_settings_callback)(void* context, const DULM_engine_settings* settings);
typedef void (*DULM_exclusions_callback)(void* context, const DULM_exclusions* exclusions);
typedef void (*DULM_ap_state_callback)(void* context, INT32 on);
typedef void (*DULM_scan_callback)(void* context, const WCHAR* object, INT32 count);
typedef void (*DULM_infection_callback)(void* context, const DULM_infection* infection);
typedef void (*DULM_running_scan_callback)(void* context, const DULM_scan_options* options, INT32 elapsed,
                                           INT32 objects, const WCHAR* last_object);
typedef void (*DULM_quarantine_callback)(void* context, UINT32 operation, INT32 count,
                                         const DULM_quarantine_item* items);
typedef void (*DULM_update_state_callback)(void* context, UINT32 raw_update_state);
/* 64-bit byte counts, each as two 32-bit halves, low half first. */
typedef void (*DULM_update_progress_callback)(void* context, UINT32 done_low, UINT32 done_high,
                                              UINT32 total_low, UINT32 total_high);
typedef void (*DULM_schedule_callback)(void* context, const DULM_schedule* schedule);
typedef void (*DULM_stop_watch_service_callback)(void* context);

/* Fifteen pointer slots; slots 5 and 12 stay null. */
typedef struct DULM_callbacks {
    DULM_state_callback state_callback;
    DULM_settings_callback settings_callback;
    DULM_exclusions_callback exclusions_callback;
    DULM_ap_state_callback ap_state_callback;
    DULM_scan_callback scan_callback;
    void* unused_5;
    DULM_infection_callback scan_infection_callback;
    DULM_running_scan_callback running_scan_callback;
    DULM_infection_callback ap_scan_infection_callback;
    DULM_quarantine_callback q_callback;
    DULM_update_state_callback update_state_callback;
    DULM_update_progress_callback update_progress_callback;
    void* unused_12;
    DULM_schedule_callback schedule_settings_callback;
    DULM_stop_watch_service_callback stop_watch_service_callback;
} DULM_callbacks;

/* Entry points, in binding order; exported undecorated. */
typedef DULM_handle(WINAPI* DULM_connect_fn)(void* context, const DULM_callbacks* callbacks);
typedef INT32(WINAPI* DULM_close_fn)(DULM_handle handle);
typedef INT32(WINAPI* DULM_get_engine_state_fn)(DULM_handle handle, UINT32* raw_state);
typedef INT32(WINAPI* DULM_activate_protection_fn)(DULM_handle handle);
typedef INT32(WINAPI* DULM_deactivate_protection_fn)(DULM_handle handle);
typedef INT32(WINAPI* DULM_set_engine_settings_fn)(DULM_handle handle, const DULM_engine_settings* settings);
typedef INT32(WINAPI* DULM_set_exclusions_fn)(DULM_handle handle, const DULM_exclusions* exclusions);
/* Bound but never called by the product; nothing beyond the handle is relied on. */
typedef INT32(WINAPI* DULM_set_default_exts_fn)(DULM_handle handle);
typedef INT32(WINAPI* DULM_get_quarantine_items_fn)(DULM_handle handle);
typedef INT32(WINAPI* DULM_restore_quarantine_items_fn)(DULM_handle handle, UINT32 count,
                                                        const DULM_quarantine_item* items);
typedef INT32(WINAPI* DULM_delete_quarantine_items_fn)(DULM_handle handle, UINT32 count,
                                                       const DULM_quarantine_item* items);
typedef INT32(WINAPI* DULM_restore_and_exclude_quarantine_items_fn)(DULM_handle handle, UINT32 count,
                                                                    const DULM_quarantine_item* items);
typedef INT32(WINAPI* DULM_start_scanning_fn)(DULM_handle handle, const DULM_scan_options* options);
typedef INT32(WINAPI* DULM_stop_scanning_fn)(DULM_handle handle);
/* The two integers are passed through from the caller: the product passes the address of
   the bytes and their count, so they are pointer-sized. */
typedef INT32(WINAPI* DULM_scan_object_fn)(DULM_handle handle, const WCHAR* object, INT_PTR value1,
                                           INT_PTR value2);
typedef INT32(WINAPI* DULM_start_updating_fn)(DULM_handle handle);
typedef INT32(WINAPI* DULM_cancel_updating_fn)(DULM_handle handle);
typedef INT32(WINAPI* DULM_set_schedule_settings_fn)(DULM_handle handle, const DULM_schedule* schedule);
typedef INT32(WINAPI* DULM_delete_log_file_fn)(DULM_handle handle, const WCHAR* name);
typedef INT32(WINAPI* DULM_stop_watch_service_fn)(DULM_handle handle);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The engine's layout, checked where it applies: the 32-bit build. */
#if defined(__i386__)
#ifdef __cplusplus
#define DULM_CHECK(condition) static_assert(condition, #condition)
#else
#define DULM_CHECK(condition) _Static_assert(condition, #condition)
#endif
DULM_CHECK(offsetof(DULM_engine_settings, engine_version) == 0);
DULM_CHECK(offsetof(DULM_engine_settings, engine_def_version) == 4);
DULM_CHECK(offsetof(DULM_engine_settings, engine_def_date) == 8);
DULM_CHECK(offsetof(DULM_engine_settings, detect_spyware) == 16);
DULM_CHECK(offsetof(DULM_engine_settings, detect_viruses) == 17);
DULM_CHECK(offsetof(DULM_engine_settings, use_exclusions) == 18);
DULM_CHECK(offsetof(DULM_engine_settings, reserved) == 20);
DULM_CHECK(offsetof(DULM_engine_settings, aux_list) == 28);
DULM_CHECK(offsetof(DULM_engine_settings, aux_list_count) == 32);
DULM_CHECK(offsetof(DULM_engine_settings, use_extensions) == 36);
DULM_CHECK(offsetof(DULM_engine_settings, extensions) == 40);
DULM_CHECK(offsetof(DULM_engine_settings, extensions_count) == 44);
DULM_CHECK(offsetof(DULM_engine_settings, ap_scan_archives) == 48);
DULM_CHECK(offsetof(DULM_engine_settings, ap_max_scan_file_size) == 52);
DULM_CHECK(offsetof(DULM_engine_settings, ap_max_scan_arc_size) == 56);
DULM_CHECK(offsetof(DULM_engine_settings, ap_scan_type) == 60);
DULM_CHECK(offsetof(DULM_engine_settings, ap_heu_level) == 64);
DULM_CHECK(offsetof(DULM_engine_settings, ap_try_disinfect) == 68);
DULM_CHECK(offsetof(DULM_engine_settings, ap_detect_only) == 69);
DULM_CHECK(offsetof(DULM_engine_settings, update_url) == 72);
DULM_CHECK(offsetof(DULM_engine_settings, use_proxy) == 76);
DULM_CHECK(offsetof(DULM_engine_settings, proxy_host) == 80);
DULM_CHECK(offsetof(DULM_engine_settings, proxy_port) == 84);
DULM_CHECK(offsetof(DULM_engine_settings, proxy_user) == 88);
DULM_CHECK(offsetof(DULM_engine_settings, proxy_password) == 92);
DULM_CHECK(offsetof(DULM_engine_settings, is_automatic) == 96);
DULM_CHECK(sizeof(DULM_engine_settings) == 104);

DULM_CHECK(offsetof(DULM_scan_options, scan_memory) == 0);
DULM_CHECK(offsetof(DULM_scan_options, scan_local_machine) == 1);
DULM_CHECK(offsetof(DULM_scan_options, paths) == 4);
DULM_CHECK(offsetof(DULM_scan_options, paths_count) == 8);
DULM_CHECK(offsetof(DULM_scan_options, scan_type) == 12);
DULM_CHECK(offsetof(DULM_scan_options, heu_level) == 16);
DULM_CHECK(offsetof(DULM_scan_options, use_extensions) == 20);
DULM_CHECK(offsetof(DULM_scan_options, detect_spyware) == 21);
DULM_CHECK(offsetof(DULM_scan_options, detect_viruses) == 22);
DULM_CHECK(offsetof(DULM_scan_options, try_disinfect) == 23);
DULM_CHECK(offsetof(DULM_scan_options, detect_only) == 24);
DULM_CHECK(sizeof(DULM_scan_options) == 28);

DULM_CHECK(offsetof(DULM_schedule, mode) == 0);
DULM_CHECK(offsetof(DULM_schedule, time) == 8);
DULM_CHECK(offsetof(DULM_schedule, weekdays) == 16);
DULM_CHECK(offsetof(DULM_schedule, day_of_month) == 20);
DULM_CHECK(offsetof(DULM_schedule, scan_options) == 24);
DULM_CHECK(offsetof(DULM_schedule, enabled) == 60);
DULM_CHECK(offsetof(DULM_schedule, last_scan_time) == 64);
DULM_CHECK(sizeof(DULM_schedule) == 72);

DULM_CHECK(offsetof(DULM_excluded_file, key) == 0);
DULM_CHECK(offsetof(DULM_excluded_file, name) == 4);
DULM_CHECK(sizeof(DULM_excluded_file) == 8);

DULM_CHECK(offsetof(DULM_exclusions, folders) == 0);
DULM_CHECK(offsetof(DULM_exclusions, folders_count) == 4);
DULM_CHECK(offsetof(DULM_exclusions, files) == 8);
DULM_CHECK(offsetof(DULM_exclusions, files_count) == 12);
DULM_CHECK(sizeof(DULM_exclusions) == 16);

DULM_CHECK(offsetof(DULM_infection, object) == 0);
DULM_CHECK(offsetof(DULM_infection, name) == 4);
DULM_CHECK(offsetof(DULM_infection, details) == 8);
DULM_CHECK(offsetof(DULM_infection, details_count) == 12);
DULM_CHECK(offsetof(DULM_infection, action) == 16);
DULM_CHECK(offsetof(DULM_infection, status) == 20);
DULM_CHECK(offsetof(DULM_infection, kind) == 24);
DULM_CHECK(sizeof(DULM_infection) == 28);

DULM_CHECK(offsetof(DULM_quarantine_item, folder) == 0);
DULM_CHECK(offsetof(DULM_quarantine_item, file_name) == 4);
DULM_CHECK(offsetof(DULM_quarantine_item, infection_name) == 8);
DULM_CHECK(offsetof(DULM_quarantine_item, number) == 16);
DULM_CHECK(offsetof(DULM_quarantine_item, time) == 24);
DULM_CHECK(offsetof(DULM_quarantine_item, unique_name) == 32);
DULM_CHECK(sizeof(DULM_quarantine_item) == 40);

DULM_CHECK(offsetof(DULM_callbacks, state_callback) == 0);
DULM_CHECK(offsetof(DULM_callbacks, settings_callback) == 4);
DULM_CHECK(offsetof(DULM_callbacks, exclusions_callback) == 8);
DULM_CHECK(offsetof(DULM_callbacks, ap_state_callback) == 12);
DULM_CHECK(offsetof(DULM_callbacks, scan_callback) == 16);
DULM_CHECK(offsetof(DULM_callbacks, unused_5) == 20);
DULM_CHECK(offsetof(DULM_callbacks, scan_infection_callback) == 24);
DULM_CHECK(offsetof(DULM_callbacks, running_scan_callback) == 28);
DULM_CHECK(offsetof(DULM_callbacks, ap_scan_infection_callback) == 32);
DULM_CHECK(offsetof(DULM_callbacks, q_callback) == 36);
DULM_CHECK(offsetof(DULM_callbacks, update_state_callback) == 40);
DULM_CHECK(offsetof(DULM_callbacks, update_progress_callback) == 44);
DULM_CHECK(offsetof(DULM_callbacks, unused_12) == 48);
DULM_CHECK(offsetof(DULM_callbacks, schedule_settings_callback) == 52);
DULM_CHECK(offsetof(DULM_callbacks, stop_watch_service_callback) == 56);
DULM_CHECK(sizeof(DULM_callbacks) == 60);
#undef DULM_CHECK
#endif /* __i386__ */

#endif /* DULMARIC_DULMARIC_API_H */
