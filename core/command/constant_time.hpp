#pragma once
// Comparison of secrets whose running time depends only on the longer length, never on
// where the texts first differ.

#include <string_view>

namespace vistrel::ConstantTime {

bool equal(std::string_view a, std::string_view b);

} // namespace vistrel::ConstantTime
