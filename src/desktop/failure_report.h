// Writing a caught failure to the log: the message line and a detail line naming the failure's type.
#pragma once
#include <exception>
#include <string>
#include <string_view>

namespace quorvane::desktop {

// "<type name>: <message>", the type name demangled.
std::string describe_failure(const std::exception& failure);

// Writes the error line "<headline><message>" and an error line with the failure's type and message
// (C++ keeps no stack trace; the type stands in for it).
void log_failure(std::string_view headline, const std::exception& failure);

}  // namespace quorvane::desktop
