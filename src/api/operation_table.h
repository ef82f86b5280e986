// The host operations in the order the host object declares them, with their parameters,
// defaults and answer forms.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/host_operation.h"

namespace quorvane::api {

struct Parameter {
  Parameter(const char* parameter_name) : name(parameter_name) {}
  Parameter(const char* parameter_name, Json default_value)
      : name(parameter_name), fallback(std::move(default_value)) {}

  std::string name;
  std::optional<Json> fallback;  // the default; nullopt when the page must pass the argument
};

// What the operation answers when it fails.
enum class FailureForm {
  none,            // js_log: no failure handling of its own
  error_envelope,  // {"ok":false,"error":...}
  boolean_false,   // false
  proxy_error,     // http_get's {"__error__":true,"message":...}, ASCII-only
};

struct OperationSpec {
  std::string name;
  std::vector<Parameter> parameters;
  Answer::Kind answer;
  FailureForm failure;
};

// Every operation, in declared order.
const std::vector<OperationSpec>& operation_table();
// The row of one operation; nullptr when there is none.
const OperationSpec* find_operation(std::string_view name);

// "name(p1, p2=default, ...)" with defaults written as JSON.
std::string describe_operation(const OperationSpec& operation);

}  // namespace quorvane::api
