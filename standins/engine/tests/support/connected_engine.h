#pragma once
// Test equipment: a private host, the library and one client whose first data have
// arrived, the starting point of most tests.
#include "engine/tests/support/engine_host.h"
#include "engine/tests/support/engine_test_client.h"

#include <stdexcept>

namespace standins::engine::tests {

struct connected_engine {
    engine_host host;
    engine_library lib;
    test_client client{lib};
    connected_engine()
    {
        if (!client.connect() || client.wait_for_slot(2) < 0) throw std::runtime_error("no first data");
    }
};

} // namespace standins::engine::tests
