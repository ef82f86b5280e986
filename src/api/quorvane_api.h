// QuorvaneAPI: the host object the pages call. Every listed operation can be called by name with
// positional JSON arguments; missing trailing arguments take the operation's defaults (null for
// parameters without one). Thread-safe: operations may run concurrently.
#pragma once
#include <string_view>
#include <vector>

#include "api/host_context.h"
#include "api/operation.h"
#include "common/error.h"

namespace quorvane::api {

// Every operation, in declared order.
const std::vector<Operation>& operation_list();
// The definition of one operation; nullptr when there is none.
const Operation* find_operation(std::string_view name);

class QuorvaneAPI {
 public:
  explicit QuorvaneAPI(HostContext context);

  const HostContext& context() const { return context_; }

  // Runs one operation. arguments must be a JSON array (null counts as no arguments).
  // Throws Error (kInvalidInput) for an unknown operation, arguments that are not an array or
  // more arguments than parameters. Never throws for a failure of the operation itself: that is
  // answered in its failure form. control carries the call's progress and cancellation.
  Answer call(std::string_view operation, Json arguments,
              const RunControl& control = no_run_control()) const;

 private:
  HostContext context_;
};

}  // namespace quorvane::api
