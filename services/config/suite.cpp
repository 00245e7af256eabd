/*
 * Hands out single settings of suite.cfg by value and starts the suite launcher with them. Each
 * getter passes a member pointer to one template, which holds an update_scope for the length of
 * the read, so the record is refreshed under the file's mutex before the field is copied. Two
 * getters called in a row are separate reads, and the file may change between them unless the
 * caller holds an outer scope on the same object.
 */
#include "config/suite.h"

#include "config/folders.h"
#include "config/update_scope.h"
#include "util/process.h"

namespace config {
namespace {

template <class Field> Field get(suite& object, Field suite_impl::*field)
{
    update_scope<suite_impl> scope(object);
    // The field is copied into the result before the scope's destructor releases the mutex.
    return scope.data().*field;
}

} // namespace

std::wstring suite::product_id()
{
    return get(*this, &suite_impl::m_product_id);
}
std::wstring suite::partner_id()
{
    return get(*this, &suite_impl::m_partner_id);
}
std::wstring suite::suite_launcher_path()
{
    return get(*this, &suite_impl::m_suite_launcher_path);
}
std::wstring suite::version()
{
    return get(*this, &suite_impl::m_version);
}
std::wstring suite::community_url()
{
    return get(*this, &suite_impl::m_community_url);
}
std::wstring suite::service_end_point()
{
    return get(*this, &suite_impl::m_service_end_point);
}
std::wstring suite::update_end_point()
{
    return get(*this, &suite_impl::m_update_end_point);
}
std::wstring suite::last_used_language()
{
    return get(*this, &suite_impl::m_last_used_language);
}

std::wstring suite::msg_system_data()
{
    return get(*this, &suite_impl::m_msg_system_data);
}

std::wstring suite::msgsys_path()
{
    return get(*this, &suite_impl::m_suite_msgsys_path);
}

std::list<update_impl> suite::update_paths()
{
    return get(*this, &suite_impl::m_update_paths);
}

void launch_suite_program(const std::wstring& arguments)
{
    suite settings(suite_cfg_path());
    // The path is quoted: the launcher usually lies under "Program Files".
    util::run_command_line(util::make_command_line(settings.suite_launcher_path(), arguments));
}

void launch_suite_program(const std::wstring& arguments, util::single_launch& launch)
{
    suite settings(suite_cfg_path());
    launch.run(util::make_command_line(settings.suite_launcher_path(), arguments));
}

} // namespace config
