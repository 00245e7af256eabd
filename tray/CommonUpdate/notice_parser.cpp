/*
 * Turns a notice's XML text into a typed notice by way of prototypes. The constructor stores one
 * prototype per kind under its own tag; parse() looks up the top element's name, loads task and
 * fields into that prototype and returns a clone. Because parsing overwrites the stored
 * prototypes, two calls must not overlap.
 */
#include "CommonUpdate/notice_parser.h"

#include <windows.h>
#include <oleauto.h>

#include <pugixml.hpp>

#include "replay/exception.h"
#include "util/strings.h"
#include "xml/xml.h"

namespace CommonUpdate {
namespace {

ole_date now()
{
    // Local time, not UTC. Noon on 1 January 1900 would give 2.5. When the conversion fails, valid
    // is false and the value must not be used.
    SYSTEMTIME local;
    GetLocalTime(&local);
    ole_date date;
    date.valid = SystemTimeToVariantTime(&local, &date.value) != 0;
    return date;
}

// The task of the top element: Task/Product and Task/Path, empty when missing.
update_task read_update_task(pugi::xml_node top)
{
    const pugi::xml_node task = top.child(L"Task");
    return {xml::node_text(task.child(L"Product")), xml::node_text(task.child(L"Path"))};
}

} // namespace

notice_parser::notice_parser()
{
    const notice_ptr prototypes[] = {
        notice_ptr(new IdleNotice),
        notice_ptr(new WorkingNotice),
        notice_ptr(new ProgressNotice),
        notice_ptr(new CheckCompleteNotice(update_task(), now(), std::wstring())),
        notice_ptr(new DownloadCompleteNotice),
        notice_ptr(new ErrorNotice),
    };
    for (const notice_ptr& prototype : prototypes) prototypes_[prototype->tag()] = prototype;
}

notice_ptr notice_parser::parse(const std::wstring& text)
{
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(text.c_str());
    const pugi::xml_node top = document.first_child();
    const std::wstring name = xml::node_name(top);
    auto found = prototypes_.find(name);
    // pugixml keeps the nodes read before an error, so a cut text can still get past this lookup
    // and needs the check of the parse result below.
    if (found == prototypes_.end())
        throw replay::exception_w(L"Bad input data, unknown tag: %s", util::loggable_w(name).c_str());
    // A cut notice (a download reported complete without its end) is not acted on.
    if (!parsed)
        throw replay::exception_w(L"Bad input data, incomplete notice: %s (%S at offset %d)", name.c_str(),
                                  parsed.description(), static_cast<int>(parsed.offset));
    Notice& prototype = *found->second;
    prototype.set_task(read_update_task(top));
    prototype.read_fields(top);
    // The clone keeps its values when the next parse overwrites the prototype.
    return prototype.clone();
}

} // namespace CommonUpdate
