#pragma once
// The anti-virus test file's 68-byte text, which every scanner reports as a virus. It is
// kept scrambled here so that neither the sources nor the built programs trip a scanner.
#include <string>

namespace standins::engine {

std::string eicar_test_string();

} // namespace standins::engine
