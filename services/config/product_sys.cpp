/*
 * Reads the other edition's suite path through a scope and returns a copy.
 */
#include "config/product_sys.h"

#include "config/update_scope.h"

namespace config {

std::wstring product_sys::suite_opposite_file_name()
{
    update_scope<spyware_sys_impl> scope(*this);
    return scope.data().m_suite_opposite_file_name;
}

} // namespace config
