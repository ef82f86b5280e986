#include "api/quorvane_api.h"

#include <utility>

#include <fmt/format.h>

#include "api/failure_answers.h"
#include "common/log.h"

namespace quorvane::api {

QuorvaneAPI::QuorvaneAPI(HostContext context) : context_(std::move(context)) {
  register_host_operations(handlers_);
  register_store_operations(handlers_);
  register_quant_operations(handlers_);
  register_update_operations(handlers_);
  register_proxy_operations(handlers_);
}

Args QuorvaneAPI::bind_arguments(const OperationSpec& operation, Json&& arguments) const {
  if (!arguments.is_null() && !arguments.is_array()) {
    throw CallError("arguments must be a JSON array");
  }
  const std::size_t given = arguments.is_array() ? arguments.size() : 0;
  if (given > operation.parameters.size()) {
    throw CallError(fmt::format("{} takes {} argument(s) but {} were given", operation.name,
                                operation.parameters.size(), given));
  }
  Args args;
  for (std::size_t i = 0; i < operation.parameters.size(); ++i) {
    const Parameter& p = operation.parameters[i];
    args.push_back(i < given ? std::move(arguments[i]) : p.fallback.value_or(Json(nullptr)));
  }
  return args;
}

Answer QuorvaneAPI::call(std::string_view name, Json arguments) const {
  const OperationSpec* operation = find_operation(name);
  if (operation == nullptr) throw CallError(fmt::format("unknown operation: {}", name));
  const Args args = bind_arguments(*operation, std::move(arguments));
  const auto handler = handlers_.find(name);
  if (handler == handlers_.end()) {
    return failure_answer(operation->failure,
                          fmt::format("{} is not available in this build", name));
  }
  try {
    return handler->second(context_, args);
  } catch (const std::exception& e) {
    // Handlers answer their own failures; this only keeps a stray one away from the shell.
    log::warning(fmt::format("{} failed: {}", name, e.what()));
    return failure_answer(operation->failure, e.what());
  }
}

std::string answer_text(const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::json_text:
    case Answer::Kind::plain_text: return answer.text;
    case Answer::Kind::boolean: return answer.flag ? "true" : "false";
    case Answer::Kind::none: break;
  }
  return "null";
}

}  // namespace quorvane::api
