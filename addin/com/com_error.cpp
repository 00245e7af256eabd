/*
 * Turns an HRESULT into a thrown _com_error.
 */
#include "com/com_error.h"

namespace com {

void throw_com_error(HRESULT result, IErrorInfo* info)
{
    // True makes the exception take its own reference to info.
    throw _com_error(result, info, true);
}

} // namespace com
