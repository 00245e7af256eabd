#pragma once
// A window that hosts one document of the HTML layout engine: the engine sees the
// window's messages first, the view answers the engine's resource requests through a
// chain of loaders, and the document's element events reach the virtual on_html_*
// operations that page classes override.
//
// Every on_html_* operation that takes an element gets a reference of its own, given
// back when the argument goes out of scope; the defaults do nothing else.
// GUI thread only: the engine calls back on the thread that owns the window.
#include <windows.h>

#include <string>

#include "htmlayout/element.h"
#include "htmlayout/event_handler.h"
#include "htmlayout/qlhtml_api.h"
#include "qlhtml/loader.h"
#include "replay/gui/window.h"

namespace qlhtml {

class html_base : public replay::gui::window, public htmlayout::event_handler {
public:
    // The loader chain is not owned; it must outlive the view's document.
    explicit html_base(loader* chain = nullptr);
    // Takes the view's handlers off a window that outlives it.
    ~html_base() override;

    void set_loader(loader* chain) { loader_ = chain; }

    // Installs the engine call-backs on first use, then loads the page through the
    // loader chain. Throws replay::exception "failed to load index page: <page>" when
    // the page cannot be read or parsed. The window must exist.
    void load_index_page(const std::wstring& page);

    htmlayout::element root_element() const;
    // The first element under the root, in document order, whose id is `id`; null when
    // none (or without a document).
    htmlayout::element find_element_by_id(const std::wstring& id) const;

    // The window's message handler: the engine first, then on_message.
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    // The engine's notification call-back; `param` is the view.
    static UINT QLHCALL html_notify_handler(QLH_NOTIFICATION* notification, void* param);
    // Serves one QLN_LOAD_DATA request: 0 when served or left to the engine, otherwise
    // the engine discards the request. Failures are logged and discard it.
    UINT on_html_load_data(QLH_LOAD_DATA_NOTIFICATION* notification);

    // Event dispatch of the view's event-handler part.
    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override;
    bool handle_mouse(const htmlayout::element& he, QLH_MOUSE_PARAMS& params) override;
    bool handle_focus(const htmlayout::element& he, QLH_FOCUS_PARAMS& params) override;

protected:
    virtual void on_html_button_click(htmlayout::element target);
    virtual void on_html_selection_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_select_state_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_value_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_row_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_row_dbl_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_hyperlink_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_focus_got(htmlayout::element target);
    virtual void on_html_focus_lost(htmlayout::element target);
    virtual void on_html_mouse_click(htmlayout::element target);
    virtual void on_html_menu_item_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_element_collapsed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_element_expanded(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_button_state_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event);
    virtual void on_html_document_complete();
    // Window messages the engine did not handle; default DefWindowProcW.
    virtual LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    loader* loader_;
    bool callbacks_installed_ = false;
};

} // namespace qlhtml
