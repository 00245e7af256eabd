// The settings page's proxy controls: whether the engine's updates go through a proxy,
// its host, port, user, password and type. Edits reach the engine at its change timer.
#include "kst/settings_page_controller.h"

namespace kst {

void settings_page_controller::on_use_proxy(const htmlayout::element& he)
{
    settings_.upd_s.use_proxy = he.get_state(QLH_STATE_CHECKED);
    hand_over_settings(false);
    show_proxy_state(settings_.upd_s.use_proxy);
}

void settings_page_controller::show_proxy_state(bool use_proxy)
{
    set_checked("use_proxy", use_proxy);
    for (const char* id : {"proxy_settings", "proxy_user", "proxy_pass", "proxy_type_select_container"})
        set_disabled(id, !use_proxy);
}

namespace {

// True when the field took a new text.
bool take_text(std::wstring& field, const htmlayout::element& he)
{
    const std::wstring text = he.get_value();
    if (text == field) return false;
    field = text;
    return true;
}

// An edit gets the text only when it shows another one, so that the caret of an edit
// being typed in stays where it is.
void show_text(htmlayout::element he, const std::wstring& text)
{
    if (he.get_value() != text) he.set_value(text);
}

} // namespace

void settings_page_controller::on_proxy_host(const htmlayout::element& he)
{
    if (take_text(settings_.upd_s.proxy_host, he)) hand_over_settings(false);
}

void settings_page_controller::on_proxy_user(const htmlayout::element& he)
{
    if (take_text(settings_.upd_s.proxy_user, he)) hand_over_settings(false);
}

void settings_page_controller::on_proxy_password(const htmlayout::element& he)
{
    if (take_text(settings_.upd_s.proxy_password, he)) hand_over_settings(false);
}

void settings_page_controller::on_proxy_port(const htmlayout::element& he)
{
    settings_.upd_s.proxy_port = static_cast<uint16_t>(read_decimal(he.get_value(), 0));
    hand_over_settings(false);
}

void settings_page_controller::on_proxy_type(const htmlayout::element& selector)
{
    const std::wstring value = selector.get_value();
    if (value.empty()) return;
    const int type = value == L"2" ? 1 : 0;
    if (type == settings_.upd_s.proxy_type) return;
    settings_.upd_s.proxy_type = type;
    hand_over_settings(false);
}

void settings_page_controller::update_proxy_fields()
{
    const av::engine_settings::update_settings& update = settings_.upd_s;
    show_text(by_id("proxy_host"), update.proxy_host);
    show_text(by_id("proxy_user"), update.proxy_user);
    show_text(by_id("proxy_pass"), update.proxy_password);

    // A text that is no number (letters typed) counts as differing, so port 0 shows as
    // an empty edit.
    htmlayout::element port = by_id("proxy_port");
    const std::wstring shown = port.get_value();
    const long number = read_decimal(shown, -1);
    if (number != update.proxy_port || (update.proxy_port == 0 && !shown.empty()))
        port.set_value(update.proxy_port == 0 ? std::wstring() : std::to_wstring(update.proxy_port));

    by_id("proxy_type").set_value(update.proxy_type != 0 ? L"2" : L"1");
    show_proxy_state(update.use_proxy);
    by_id("proxy_type_section").set_style_attribute("display", L"none");
}

} // namespace kst
