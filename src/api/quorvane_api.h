// QuorvaneAPI: the host object the pages call. Every operation of the table can be called by
// name with positional JSON arguments; missing trailing arguments take the operation's defaults
// (null for parameters without one). Thread-safe: operations may run concurrently.
#pragma once
#include <string_view>

#include "api/host_context.h"
#include "api/host_operation.h"
#include "api/operation_table.h"
#include "common/error.h"

namespace quorvane::api {

// A call that names no operation, or passes arguments that cannot be bound to its parameters.
class CallError : public Error {
 public:
  using Error::Error;
};

class QuorvaneAPI {
 public:
  explicit QuorvaneAPI(HostContext context);

  const HostContext& context() const { return context_; }

  // Runs one operation. arguments must be a JSON array (null counts as no arguments).
  // Throws CallError for an unknown operation, arguments that are not an array or more arguments
  // than parameters. Never throws for a failure of the operation itself: that is its failure form.
  Answer call(std::string_view operation, Json arguments) const;

 private:
  Args bind_arguments(const OperationSpec& operation, Json&& arguments) const;

  HostContext context_;
  HandlerMap handlers_;
};

// The answer as the command line prints it: JSON and plain text raw, true/false, or null.
std::string answer_text(const Answer& answer);

}  // namespace quorvane::api
