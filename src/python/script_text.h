// The cleaned form of submitted script code shared by every script check: the value as text
// (absent or null gives ""), each CR LF and each lone CR turned into LF, surrounding white space
// removed. Lengths are counted in code points of this form.
#pragma once
#include <string>

#include "common/json.h"

namespace quorvane::python {

std::string clean_script_text(const Json& code);

}  // namespace quorvane::python
