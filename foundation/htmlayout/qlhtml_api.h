#pragma once
// Boundary of the outside HTML layout engine, qlhtml.dll: its exported functions, the
// notifications it sends its host, the event groups and codes it delivers to element
// handlers and the element state bits. The product links it through an import library
// made from qlhtml.def beside this header.
//
// Element handles: every function that hands out a handle through an out parameter gives
// the caller one reference, which the caller returns with QlhReleaseElement (a null
// handle means "none"). Handles the engine passes to call-backs and handlers are lent
// for the duration of the call; keep one with QlhUseElement.
//
// Threads: a window's document and its elements are used on the thread that owns the
// window; the engine calls back on that thread only.
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QLHCALL __cdecl
#if defined(QLHTML_ENGINE_BUILD)
#define QLHAPI
#else
#define QLHAPI __declspec(dllimport)
#endif

typedef struct qlh_element_tag* QLH_ELEMENT;
typedef int QLH_RESULT;

// Results.
#define QLH_OK 0
#define QLH_INVALID_HANDLE 1
#define QLH_INVALID_PARAMETER 2
#define QLH_NOT_FOUND 3   // no such attribute, style property or element
#define QLH_NOT_HANDLED 4 // a method no handler or built-in control implements
#define QLH_NO_DOCUMENT 5 // the window holds no document, or the element is in none
#define QLH_FAILED 6

// Receivers of texts the engine hands out; the text lives during the call.
typedef void(QLHCALL* QLH_TEXT_RECEIVER)(const wchar_t* text, UINT length, void* param);
typedef void(QLHCALL* QLH_BYTES_RECEIVER)(const BYTE* bytes, UINT size, void* param); // UTF-8
// Called once per element found; return TRUE to stop.
typedef BOOL(QLHCALL* QLH_ELEMENT_CALLBACK)(QLH_ELEMENT element, void* param);

// ---------------------------------------------------------------------------------------
// Element handlers: one procedure per handler, called with the handler's tag, the element
// it is attached to (for a window-level handler: the event's source element, else its
// target), the event group and the group's parameter record. Returns TRUE when handled.
typedef BOOL(QLHCALL* QLH_ELEMENT_PROC)(void* tag, QLH_ELEMENT element, UINT group, void* params);

// Event groups (subscription bits). Initialization is always delivered.
#define QLH_HANDLE_INITIALIZATION 0x0000
#define QLH_HANDLE_MOUSE 0x0001
#define QLH_HANDLE_KEY 0x0002
#define QLH_HANDLE_FOCUS 0x0004
#define QLH_HANDLE_SCROLL 0x0008
#define QLH_HANDLE_TIMER 0x0010
#define QLH_HANDLE_SIZE 0x0020
#define QLH_HANDLE_DRAW 0x0040
#define QLH_HANDLE_DATA_ARRIVED 0x0080
#define QLH_HANDLE_BEHAVIOR_EVENT 0x0100
#define QLH_HANDLE_METHOD_CALL 0x0200
#define QLH_HANDLE_ALL 0x03FF

// Phase and result flags carried in the cmd field of mouse, key, focus and behaviour
// events: sinking runs from the window and the root down to the target, then bubbling
// runs back up; once a handler returned TRUE the later ones see QLH_HANDLED.
#define QLH_SINKING 0x8000
#define QLH_HANDLED 0x10000
#define QLH_EVENT_CODE(cmd) ((cmd)&0x7FFF)

// QLH_HANDLE_INITIALIZATION
#define QLH_ATTACHED 0
#define QLH_DETACHED 1
typedef struct {
    UINT cmd;
} QLH_INITIALIZATION_PARAMS;

// QLH_HANDLE_MOUSE
#define QLH_MOUSE_ENTER 0
#define QLH_MOUSE_LEAVE 1
#define QLH_MOUSE_MOVE 2
#define QLH_MOUSE_UP 3
#define QLH_MOUSE_DOWN 4
#define QLH_MOUSE_DCLICK 5
#define QLH_MOUSE_WHEEL 6
#define QLH_MAIN_BUTTON 1
#define QLH_PROP_BUTTON 2
#define QLH_MIDDLE_BUTTON 4
#define QLH_CONTROL_KEY 1
#define QLH_SHIFT_KEY 2
#define QLH_ALT_KEY 4
typedef struct {
    UINT cmd;
    QLH_ELEMENT target;
    POINT pos;         // relative to the target's border box
    POINT pos_view;    // relative to the window's client area
    UINT button_state; // QLH_MAIN_BUTTON...
    UINT alt_state;    // QLH_CONTROL_KEY...
    int wheel_delta;   // QLH_MOUSE_WHEEL: positive away from the user
} QLH_MOUSE_PARAMS;

// QLH_HANDLE_KEY
#define QLH_KEY_DOWN 0
#define QLH_KEY_UP 1
#define QLH_KEY_CHAR 2
typedef struct {
    UINT cmd;
    QLH_ELEMENT target;
    UINT key_code; // virtual key, or the character for QLH_KEY_CHAR
    UINT alt_state;
} QLH_KEY_PARAMS;

// QLH_HANDLE_FOCUS
#define QLH_FOCUS_LOST 0
#define QLH_FOCUS_GOT 1
typedef struct {
    UINT cmd;
    QLH_ELEMENT target;
    BOOL by_mouse_click;
    BOOL cancel;
} QLH_FOCUS_PARAMS;

// QLH_HANDLE_SCROLL
#define QLH_SCROLL_HOME 0
#define QLH_SCROLL_END 1
#define QLH_SCROLL_STEP_PLUS 2
#define QLH_SCROLL_STEP_MINUS 3
#define QLH_SCROLL_PAGE_PLUS 4
#define QLH_SCROLL_PAGE_MINUS 5
#define QLH_SCROLL_POS 6
typedef struct {
    UINT cmd;
    QLH_ELEMENT target;
    int pos;
    BOOL vertical;
} QLH_SCROLL_PARAMS;

// QLH_HANDLE_TIMER
typedef struct {
    UINT_PTR timer_id;
} QLH_TIMER_PARAMS;

// QLH_HANDLE_SIZE carries no record (params is null).

// QLH_HANDLE_DRAW: offered before the engine draws each layer; TRUE skips its drawing.
#define QLH_DRAW_BACKGROUND 0
#define QLH_DRAW_CONTENT 1
#define QLH_DRAW_FOREGROUND 2
typedef struct {
    UINT cmd;
    HDC hdc;
    RECT area;
} QLH_DRAW_PARAMS;

// QLH_HANDLE_DATA_ARRIVED: a resource requested for the element arrived.
typedef struct {
    QLH_ELEMENT initiator;
    const BYTE* data;
    UINT size;
    UINT data_type;
    const wchar_t* uri;
} QLH_DATA_ARRIVED_PARAMS;

// QLH_HANDLE_BEHAVIOR_EVENT: codes below 0x100 are the engine's, the rest the application's.
#define QLH_BUTTON_CLICK 0x00
#define QLH_BUTTON_PRESS 0x01
#define QLH_BUTTON_STATE_CHANGED 0x02
#define QLH_EDIT_VALUE_CHANGING 0x03
#define QLH_EDIT_VALUE_CHANGED 0x04
#define QLH_SELECT_SELECTION_CHANGED 0x05
#define QLH_SELECT_STATE_CHANGED 0x06
#define QLH_POPUP_REQUEST 0x07
#define QLH_POPUP_READY 0x08
#define QLH_POPUP_DISMISSED 0x09
#define QLH_MENU_ITEM_ACTIVE 0x0A
#define QLH_MENU_ITEM_CLICK 0x0B
#define QLH_CONTEXT_MENU_REQUEST 0x10
#define QLH_VISUAL_STATUS_CHANGED 0x11
#define QLH_HYPERLINK_CLICK 0x80
#define QLH_TABLE_HEADER_CLICK 0x81
#define QLH_TABLE_ROW_CLICK 0x82
#define QLH_TABLE_ROW_DBL_CLICK 0x83
#define QLH_ELEMENT_COLLAPSED 0x90
#define QLH_ELEMENT_EXPANDED 0x91
#define QLH_ACTIVATE_CHILD 0x92
#define QLH_FIRST_APPLICATION_EVENT 0x100
typedef struct {
    UINT cmd;
    QLH_ELEMENT target; // where the event is delivered (for a click: the control)
    QLH_ELEMENT source; // the element that caused it (an option, the menu's owner, ...)
    UINT_PTR reason;
} QLH_BEHAVIOR_EVENT_PARAMS;

// QLH_HANDLE_METHOD_CALL: a named method with text arguments. A handler that implements
// it returns TRUE and may hand a result text to `result`.
typedef struct {
    const char* name;
    UINT argc;
    const wchar_t* const* argv;
    QLH_TEXT_RECEIVER result;
    void* result_param;
} QLH_METHOD_PARAMS;

// ---------------------------------------------------------------------------------------
// Element state bits.
#define QLH_STATE_HOVER 0x0002
#define QLH_STATE_ACTIVE 0x0004
#define QLH_STATE_FOCUS 0x0008
#define QLH_STATE_CURRENT 0x0020
#define QLH_STATE_CHECKED 0x0040
#define QLH_STATE_DISABLED 0x0080
#define QLH_STATE_EXPANDED 0x0200
#define QLH_STATE_COLLAPSED 0x0400
#define QLH_STATE_ANCHOR 0x4000

// QlhGetElementLocation: one relation combined with one box.
#define QLH_VIEW_RELATIVE 0x01
#define QLH_PARENT_RELATIVE 0x02
#define QLH_SELF_RELATIVE 0x03
#define QLH_CONTENT_BOX 0x00
#define QLH_PADDING_BOX 0x10
#define QLH_BORDER_BOX 0x20
#define QLH_MARGIN_BOX 0x30
#define QLH_SCROLLABLE_AREA 0x40

// QlhScrollToView flags.
#define QLH_SCROLL_TO_TOP 0x01

// QlhSetElementHtml positions.
#define QLH_SET_INNER 0
#define QLH_SET_OUTER 1
#define QLH_INSERT_FIRST 2
#define QLH_APPEND_LAST 3

// ---------------------------------------------------------------------------------------
// Notifications to the host's call-back.
#define QLN_LOAD_DATA 0xB01
#define QLN_DOCUMENT_COMPLETE 0xB04
#define QLN_ATTACH_BEHAVIOR 0xB07

// Kinds of requested resources.
#define QLH_RESOURCE_HTML 0
#define QLH_RESOURCE_IMAGE 1
#define QLH_RESOURCE_STYLE 2
#define QLH_RESOURCE_SCRIPT 3

typedef struct {
    UINT code;
    HWND hwnd;
} QLH_NOTIFICATION;

// QLN_LOAD_DATA, sent for every linked resource of a document before it is complete.
// The call-back answers in one of three ways:
//  - with bytes: QlhDataReady for the uri during the call (or out_data/out_size set),
//    and result QLH_LOAD_OK;
//  - "load it yourself": result QLH_LOAD_OK and no bytes; the engine reads "res:" URLs
//    from the resources of the program, then of the engine, and other URLs as files
//    relative to the document's base URL;
//  - discard: any other result; the document is shown without the resource.
// Bytes may also arrive later through QlhDataReady.
#define QLH_LOAD_OK 0
#define QLH_LOAD_DISCARD 1
typedef struct {
    QLH_NOTIFICATION hdr;
    const wchar_t* uri; // as written in the page, or resolved against a base URL
    const BYTE* out_data;
    UINT out_size;
    UINT data_type; // QLH_RESOURCE_*
    QLH_ELEMENT principal;
} QLH_LOAD_DATA_NOTIFICATION;

// QLN_DOCUMENT_COMPLETE: the last notification of a load.
typedef struct {
    QLH_NOTIFICATION hdr;
} QLH_DOCUMENT_COMPLETE_NOTIFICATION;

// QLN_ATTACH_BEHAVIOR: an element's style names a behaviour (CSS `behavior: name`). The
// call-back attaches one by setting proc, tag and subscription; the engine then delivers
// QLH_ATTACHED to it. Left empty, the engine uses its own control of that name, if any.
typedef struct {
    QLH_NOTIFICATION hdr;
    QLH_ELEMENT element;
    const char* behavior_name;
    QLH_ELEMENT_PROC proc;
    void* tag;
    UINT subscription;
} QLH_ATTACH_BEHAVIOR_NOTIFICATION;

typedef UINT(QLHCALL* QLH_NOTIFY_CALLBACK)(QLH_NOTIFICATION* notification, void* param);

// ---------------------------------------------------------------------------------------
// Window functions.

// To be called first by the window procedure of every window that shows a document.
// *handled tells whether the engine took the message; the result is then the answer.
QLHAPI LRESULT QLHCALL QlhProcessMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                         BOOL* handled);
QLHAPI QLH_RESULT QLHCALL QlhSetCallback(HWND hwnd, QLH_NOTIFY_CALLBACK callback, void* param);
// Parses the UTF-8 bytes as the window's new document. base_url may be null: URLs of the
// page are then requested as written. Notifications are sent before this returns.
QLHAPI QLH_RESULT QLHCALL QlhLoadHtml(HWND hwnd, const BYTE* html, UINT size, const wchar_t* base_url);
// Bytes of a resource the document asked for (during QLN_LOAD_DATA or later).
QLHAPI QLH_RESULT QLHCALL QlhDataReady(HWND hwnd, const wchar_t* uri, const BYTE* data, UINT size);
QLHAPI QLH_RESULT QLHCALL QlhGetRootElement(HWND hwnd, QLH_ELEMENT* root);
QLHAPI QLH_RESULT QLHCALL QlhGetFocusElement(HWND hwnd, QLH_ELEMENT* focus);
// A handler that sees every event of the window's document: first in the sinking phase,
// last in the bubbling phase.
QLHAPI QLH_RESULT QLHCALL QlhWindowAttachEventHandler(HWND hwnd, QLH_ELEMENT_PROC proc, void* tag,
                                                      UINT subscription);
QLHAPI QLH_RESULT QLHCALL QlhWindowDetachEventHandler(HWND hwnd, QLH_ELEMENT_PROC proc, void* tag);
// Width the document needs, and its height at a given width (pixels; 0 without a document).
QLHAPI UINT QLHCALL QlhGetMinWidth(HWND hwnd);
QLHAPI UINT QLHCALL QlhGetMinHeight(HWND hwnd, UINT width);

// ---------------------------------------------------------------------------------------
// Element functions.

QLHAPI QLH_RESULT QLHCALL QlhUseElement(QLH_ELEMENT element);
QLHAPI QLH_RESULT QLHCALL QlhReleaseElement(QLH_ELEMENT element);

// A new element outside any document; text may be null.
QLHAPI QLH_RESULT QLHCALL QlhCreateElement(const char* tag, const wchar_t* text, QLH_ELEMENT* element);
QLHAPI QLH_RESULT QLHCALL QlhGetElementHwnd(QLH_ELEMENT element, HWND* hwnd);
QLHAPI QLH_RESULT QLHCALL QlhGetTagName(QLH_ELEMENT element, QLH_BYTES_RECEIVER receiver, void* param);

QLHAPI QLH_RESULT QLHCALL QlhGetAttributeCount(QLH_ELEMENT element, UINT* count);
QLHAPI QLH_RESULT QLHCALL QlhGetNthAttributeName(QLH_ELEMENT element, UINT n, QLH_BYTES_RECEIVER receiver,
                                                 void* param);
QLHAPI QLH_RESULT QLHCALL QlhGetNthAttributeValue(QLH_ELEMENT element, UINT n, QLH_TEXT_RECEIVER receiver,
                                                  void* param);
// QLH_NOT_FOUND when the element has no such attribute.
QLHAPI QLH_RESULT QLHCALL QlhGetAttribute(QLH_ELEMENT element, const char* name, QLH_TEXT_RECEIVER receiver,
                                          void* param);
// A null value removes the attribute.
QLHAPI QLH_RESULT QLHCALL QlhSetAttribute(QLH_ELEMENT element, const char* name, const wchar_t* value);
QLHAPI QLH_RESULT QLHCALL QlhRemoveAttribute(QLH_ELEMENT element, const char* name);

// The element's computed style property (QLH_NOT_FOUND when no rule sets it), and a value
// that overrides every rule (null removes the override).
QLHAPI QLH_RESULT QLHCALL QlhGetStyleAttribute(QLH_ELEMENT element, const char* name,
                                               QLH_TEXT_RECEIVER receiver, void* param);
QLHAPI QLH_RESULT QLHCALL QlhSetStyleAttribute(QLH_ELEMENT element, const char* name, const wchar_t* value);

QLHAPI QLH_RESULT QLHCALL QlhGetElementState(QLH_ELEMENT element, UINT* state);
// Sets then clears bits; update repaints. Focus moves from the element that had it.
QLHAPI QLH_RESULT QLHCALL QlhSetElementState(QLH_ELEMENT element, UINT bits_to_set, UINT bits_to_clear,
                                             BOOL update);

// Inner text (an edit control's text for inputs); setting replaces the content.
QLHAPI QLH_RESULT QLHCALL QlhGetElementText(QLH_ELEMENT element, QLH_TEXT_RECEIVER receiver, void* param);
QLHAPI QLH_RESULT QLHCALL QlhSetElementText(QLH_ELEMENT element, const wchar_t* text, UINT length);
// HTML as UTF-8: the content, or with outer the element itself.
QLHAPI QLH_RESULT QLHCALL QlhGetElementHtml(QLH_ELEMENT element, BOOL outer, QLH_BYTES_RECEIVER receiver,
                                            void* param);
QLHAPI QLH_RESULT QLHCALL QlhSetElementHtml(QLH_ELEMENT element, const BYTE* html, UINT size, UINT where);
// Value of a control: an edit's text, "true"/"false" for check boxes and radios, the
// "value" of a list's current option, the "value" attribute of a progress bar, the inner
// text of any other element.
QLHAPI QLH_RESULT QLHCALL QlhGetElementValue(QLH_ELEMENT element, QLH_TEXT_RECEIVER receiver, void* param);
QLHAPI QLH_RESULT QLHCALL QlhSetElementValue(QLH_ELEMENT element, const wchar_t* value);

// Tree operations. Insert moves an element that has a parent; an index at or beyond the
// number of children appends. Detach takes the element out of the tree with its handlers;
// delete also detaches every handler of it and its descendants. Swapping an element that is
// outside the tree with one inside puts the first in the second's place and takes the
// second out.
QLHAPI QLH_RESULT QLHCALL QlhInsertElement(QLH_ELEMENT element, QLH_ELEMENT parent, UINT index);
QLHAPI QLH_RESULT QLHCALL QlhDetachElement(QLH_ELEMENT element);
QLHAPI QLH_RESULT QLHCALL QlhDeleteElement(QLH_ELEMENT element);
QLHAPI QLH_RESULT QLHCALL QlhSwapElements(QLH_ELEMENT a, QLH_ELEMENT b);
QLHAPI QLH_RESULT QLHCALL QlhGetParentElement(QLH_ELEMENT element, QLH_ELEMENT* parent);
QLHAPI QLH_RESULT QLHCALL QlhGetChildrenCount(QLH_ELEMENT element, UINT* count);
QLHAPI QLH_RESULT QLHCALL QlhGetNthChild(QLH_ELEMENT element, UINT n, QLH_ELEMENT* child);
QLHAPI QLH_RESULT QLHCALL QlhGetElementIndex(QLH_ELEMENT element, UINT* index);
QLHAPI QLH_RESULT QLHCALL QlhGetNextSibling(QLH_ELEMENT element, QLH_ELEMENT* sibling);
QLHAPI QLH_RESULT QLHCALL QlhGetPreviousSibling(QLH_ELEMENT element, QLH_ELEMENT* sibling);

// Visible: in a document, and neither it nor an ancestor has display none or visibility
// hidden/collapse.
QLHAPI QLH_RESULT QLHCALL QlhIsElementVisible(QLH_ELEMENT element, BOOL* visible);
// Enabled: neither it nor an ancestor has QLH_STATE_DISABLED.
QLHAPI QLH_RESULT QLHCALL QlhIsElementEnabled(QLH_ELEMENT element, BOOL* enabled);
QLHAPI QLH_RESULT QLHCALL QlhGetElementLocation(QLH_ELEMENT element, RECT* location, UINT area);
QLHAPI QLH_RESULT QLHCALL QlhUpdateElement(QLH_ELEMENT element, BOOL remeasure);
QLHAPI QLH_RESULT QLHCALL QlhScrollToView(QLH_ELEMENT element, UINT flags);

// Elements under `element` (not itself) matching a CSS selector (UTF-8), in document order.
QLHAPI QLH_RESULT QLHCALL QlhSelectElements(QLH_ELEMENT element, const char* selector,
                                            QLH_ELEMENT_CALLBACK callback, void* param);
// Elements under `element` with the tag (null: any) whose attribute has the value (null
// name: any element; null value: the attribute present), down to depth levels (0: all).
QLHAPI QLH_RESULT QLHCALL QlhVisitElements(QLH_ELEMENT element, const char* tag, const char* attribute,
                                           const wchar_t* value, QLH_ELEMENT_CALLBACK callback, void* param,
                                           UINT depth);

QLHAPI QLH_RESULT QLHCALL QlhAttachEventHandler(QLH_ELEMENT element, QLH_ELEMENT_PROC proc, void* tag,
                                                UINT subscription);
QLHAPI QLH_RESULT QLHCALL QlhDetachEventHandler(QLH_ELEMENT element, QLH_ELEMENT_PROC proc, void* tag);

// Behaviour events: sent at once, or posted and delivered when the window's thread is back
// in its message loop. A null source means the element itself.
QLHAPI QLH_RESULT QLHCALL QlhSendEvent(QLH_ELEMENT element, UINT code, QLH_ELEMENT source, UINT_PTR reason,
                                       BOOL* handled);
QLHAPI QLH_RESULT QLHCALL QlhPostEvent(QLH_ELEMENT element, UINT code, QLH_ELEMENT source, UINT_PTR reason);
// A named method of the element's handlers or built-in control ("show", "hide", ...).
QLHAPI QLH_RESULT QLHCALL QlhCallMethod(QLH_ELEMENT element, const char* name, UINT argc,
                                        const wchar_t* const* argv, QLH_TEXT_RECEIVER result, void* param);
// Caret and selection of an edit control, in characters.
QLHAPI QLH_RESULT QLHCALL QlhEditGetSelection(QLH_ELEMENT element, UINT* start, UINT* end);
QLHAPI QLH_RESULT QLHCALL QlhEditSetSelection(QLH_ELEMENT element, UINT start, UINT end);
// QLH_HANDLE_TIMER events to the element's handlers every milliseconds; 0 stops the timer.
QLHAPI QLH_RESULT QLHCALL QlhSetTimer(QLH_ELEMENT element, UINT milliseconds, UINT_PTR timer_id);

#ifdef __cplusplus
} // extern "C"
#endif
