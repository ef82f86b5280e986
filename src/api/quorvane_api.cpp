/*
 * Runs operations by name: call looks up the definition, binds the positional arguments to its
 * parameters and hands both to the handler in a Call. Errors found before the handler starts are
 * thrown to the caller, while exceptions from the handler become answers in the operation's
 * failure form.
 */
#include "api/quorvane_api.h"

#include <utility>

#include <fmt/format.h>

#include "common/log.h"

namespace quorvane::api {

namespace {

std::vector<Json> bind_arguments(const Operation& operation, Json&& arguments) {
  if (!arguments.is_null() && !arguments.is_array()) {
    throw Error("arguments must be a JSON array");
  }
  const std::size_t given = arguments.is_array() ? arguments.size() : 0;
  if (given > operation.parameters.size()) {
    throw Error(fmt::format("{} takes {} argument(s) but {} were given", operation.name,
                            operation.parameters.size(), given));
  }
  std::vector<Json> bound;
  for (std::size_t i = 0; i < operation.parameters.size(); ++i) {
    const Parameter& p = operation.parameters[i];
    // With two parameters and one argument, the first value is moved out of the array and the
    // second is the fallback or null. An explicit null counts as given, so it does not bring in
    // the fallback.
    bound.push_back(i < given ? std::move(arguments[i]) : p.fallback.value_or(Json(nullptr)));
  }
  return bound;
}

}  // namespace

QuorvaneAPI::QuorvaneAPI(HostContext context) : context_(std::move(context)) {}

Answer QuorvaneAPI::call(std::string_view name, Json arguments, const RunControl& control) const {
  const Operation* operation = find_operation(name);
  if (operation == nullptr) throw Error(fmt::format("unknown operation: {}", name));
  const Call call(context_, *operation, bind_arguments(*operation, std::move(arguments)),
                  control);
  try {
    return operation->handler(call);
  } catch (const std::exception& e) {
    // Handlers answer their own failures; this only keeps a stray one away from the shell.
    log::warning(fmt::format("{} failed: {}", name, e.what()));
    return failure_answer(operation->failure, e.what());
  }
}

}  // namespace quorvane::api
