// The failure forms of host operations.
#pragma once
#include <string_view>

#include "api/host_operation.h"
#include "api/operation_table.h"

namespace quorvane::api {

// {"ok":false,"error":message}
Json error_envelope(std::string_view message);
// The operation's failure form carrying the message (false for boolean operations).
Answer failure_answer(FailureForm form, std::string_view message);

}  // namespace quorvane::api
