/*
 * Converts update notices to and from XML fields and delivers them to an Observer. Each kind names
 * its element with tag, copies itself with clone and, in dispatch, calls the Observer method that
 * belongs to it, so a caller needs no switch over kinds. write_fields and read_fields are a pair:
 * they must use the same element names, or a value is lost on the way. They leave out task_, which
 * dispatch and clone do pass on.
 */
#include "CommonUpdate/Notice.h"

#include <pugixml.hpp>

#include <sstream>

#include "xml/xml.h"

namespace CommonUpdate {
namespace {

// Numbers are decimal, read and written as wide streams do by default.
template <class Number> Number read_number(pugi::xml_node node, const wchar_t* name)
{
    // Text that does not start with a number gives 0, while "12abc" gives 12, because reading
    // stops at the first character that does not fit.
    std::wistringstream text(xml::node_text(node.child(name)));
    Number value{};
    if (!(text >> value)) return Number{};
    return value;
}

template <class Number> void write_number(pugi::xml_node node, const wchar_t* name, Number value)
{
    std::wostringstream text;
    text << value;
    // In pugixml an element holds its text in a child node of its own, so the value goes there and
    // not on the element.
    node.append_child(name).append_child(pugi::node_pcdata).set_value(text.str().c_str());
}

// The element is always written; its text only when there is one.
void write_text(pugi::xml_node node, const wchar_t* name, const std::wstring& value)
{
    pugi::xml_node child = node.append_child(name);
    if (!value.empty()) child.append_child(pugi::node_pcdata).set_value(value.c_str());
}

} // namespace

void IdleNotice::dispatch(Observer& observer) const
{
    observer.on_idle(task_);
}
std::wstring IdleNotice::tag() const
{
    return L"Idle";
}
// Returns a new object of the same kind, so a holder of a base pointer can copy a notice without
// knowing which one it is.
notice_ptr IdleNotice::clone() const
{
    return notice_ptr(new IdleNotice(task_));
}
// This kind has no fields of its own; the tag says it all.
void IdleNotice::write_fields(pugi::xml_node) const {}
void IdleNotice::read_fields(pugi::xml_node) {}

void WorkingNotice::dispatch(Observer& observer) const
{
    observer.on_working(task_);
}
std::wstring WorkingNotice::tag() const
{
    return L"Working";
}
notice_ptr WorkingNotice::clone() const
{
    return notice_ptr(new WorkingNotice(task_));
}
void WorkingNotice::write_fields(pugi::xml_node) const {}
void WorkingNotice::read_fields(pugi::xml_node) {}

void ProgressNotice::dispatch(Observer& observer) const
{
    observer.on_progress(task_, downloaded_, total_);
}
std::wstring ProgressNotice::tag() const
{
    return L"Progress";
}
notice_ptr ProgressNotice::clone() const
{
    return notice_ptr(new ProgressNotice(task_, downloaded_, total_));
}
void ProgressNotice::write_fields(pugi::xml_node node) const
{
    write_number(node, L"Downloaded", downloaded_);
    write_number(node, L"Total", total_);
}
void ProgressNotice::read_fields(pugi::xml_node node)
{
    // Fields are found by name, so their order in the XML does not matter. 64 bits hold sizes past
    // 4 GiB, such as 5000000000.
    downloaded_ = read_number<uint64_t>(node, L"Downloaded");
    total_ = read_number<uint64_t>(node, L"Total");
}

void CheckCompleteNotice::dispatch(Observer& observer) const
{
    observer.on_check_complete(task_, date_, version_);
}
std::wstring CheckCompleteNotice::tag() const
{
    return L"CheckComplete";
}
notice_ptr CheckCompleteNotice::clone() const
{
    return notice_ptr(new CheckCompleteNotice(task_, date_, version_));
}
void CheckCompleteNotice::write_fields(pugi::xml_node node) const
{
    write_number(node, L"Date", date_.value);
    write_text(node, L"Version", version_);
}
void CheckCompleteNotice::read_fields(pugi::xml_node node)
{
    date_.value = read_number<double>(node, L"Date");
    // The flag is not part of the XML, so reading sets it along with the value.
    date_.valid = true;
    version_ = xml::node_text(node.child(L"Version"));
}

void DownloadCompleteNotice::dispatch(Observer& observer) const
{
    observer.on_download_complete(task_, local_path_);
}
std::wstring DownloadCompleteNotice::tag() const
{
    return L"DownloadComplete";
}
notice_ptr DownloadCompleteNotice::clone() const
{
    return notice_ptr(new DownloadCompleteNotice(task_, local_path_));
}
void DownloadCompleteNotice::write_fields(pugi::xml_node node) const
{
    // An empty path still gives a LocalPath element, without text.
    write_text(node, L"LocalPath", local_path_);
}
void DownloadCompleteNotice::read_fields(pugi::xml_node node)
{
    local_path_ = xml::node_text(node.child(L"LocalPath"));
}

void ErrorNotice::dispatch(Observer& observer) const
{
    observer.on_error(task_, code_);
}
std::wstring ErrorNotice::tag() const
{
    return L"Error";
}
notice_ptr ErrorNotice::clone() const
{
    return notice_ptr(new ErrorNotice(task_, code_));
}
void ErrorNotice::write_fields(pugi::xml_node node) const
{
    write_number(node, L"Code", code_);
}
void ErrorNotice::read_fields(pugi::xml_node node)
{
    // Read as a signed number, so a negative code such as -5 keeps its sign.
    code_ = read_number<int>(node, L"Code");
}

} // namespace CommonUpdate
