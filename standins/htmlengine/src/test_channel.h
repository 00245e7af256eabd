#pragma once
// The engine's side of the test channel (client/qlhtml_test_protocol.h).
#include <windows.h>

#include <string>

#include "client/qlhtml_test_protocol.h"

namespace htmlengine {

class view;

namespace test_channel {

const ULONG_PTR copydata_id = qlhtml_test::test_copydata_id;

LRESULT run(view& v, const COPYDATASTRUCT* data);
LRESULT run(view& v, const std::wstring& command);

} // namespace test_channel
} // namespace htmlengine
