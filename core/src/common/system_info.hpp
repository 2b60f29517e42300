// Texts describing the machine and this library (zolvo_const_str).
#pragma once

#include <string>

namespace zolvo::core {

// The text of `key`; std::invalid_argument for an unknown key.
std::string system_text(const std::string &key);

} // namespace zolvo::core
