// The shape of one host operation: its name, parameters with defaults, answer and failure forms
// and its handler, defined together. Arguments are read through Call by parameter name.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/host_context.h"
#include "common/json.h"
#include "common/run_control.h"

namespace quorvane::api {

// What a page receives.
struct Answer {
  enum class Kind { json_text, plain_text, boolean, none };
  Kind kind = Kind::none;
  std::string text;   // json_text / plain_text
  bool flag = false;  // boolean

  static Answer json(const Json& document);  // serialised compact, non-ASCII kept
  static Answer plain(std::string text);
  static Answer boolean(bool value);
  static Answer nothing();
};

// What the operation answers when it fails.
enum class FailureForm {
  none,            // js_log and the plain-text getters: no failure handling of their own
  error_envelope,  // {"ok":false,"error":...}
  boolean_false,   // false
  proxy_error,     // http_get's {"__error__":true,"message":...}, ASCII-only
};

struct Parameter {
  Parameter(const char* parameter_name) : name(parameter_name) {}
  Parameter(const char* parameter_name, Json default_value)
      : name(parameter_name), fallback(std::move(default_value)) {}

  std::string name;
  std::optional<Json> fallback;  // the default; nullopt when the page must pass the argument
};

struct Operation;

// One call of an operation: the context and the arguments bound to the parameters (missing
// trailing ones take their defaults, null without one).
class Call {
 public:
  Call(const HostContext& context, const Operation& operation, std::vector<Json> arguments,
       const RunControl& control = no_run_control())
      : context_(context), operation_(operation), arguments_(std::move(arguments)),
        control_(control) {}

  const HostContext& context() const { return context_; }
  // Progress and cancellation of this call: long operations report to it and stop when the
  // caller cancels.
  const RunControl& control() const { return control_; }
  const app::AppPaths& paths() const { return context_.paths; }

  // The argument of the named parameter as passed. Throws std::logic_error for a name the
  // operation does not declare.
  const Json& value(std::string_view parameter) const;
  // Its text: text unchanged, null as "", any other value in its text form.
  std::string text(std::string_view parameter) const;
  // The pattern with each "{parameter}" replaced by that argument's text and "{e}" by error.
  std::string fill(std::string_view pattern, std::string_view error = {}) const;

 private:
  const HostContext& context_;
  const Operation& operation_;
  std::vector<Json> arguments_;
  const RunControl& control_;
};

struct Operation {
  std::string name;
  std::vector<Parameter> parameters;
  Answer::Kind answer;
  FailureForm failure;
  // Answers every failure of its own in its failure form; a stray exception is caught by the
  // host object and answered the same way.
  std::function<Answer(const Call&)> handler;
};

// "name(p1, p2=default, ...)" with defaults written as JSON.
std::string describe_operation(const Operation& operation);

// {"ok":false,"error":message}
Json error_envelope(std::string_view message);
// The one failure wrapper of the JSON operations: body's document as the answer, or, when body
// throws, one warning line (failure_line filled by Call::fill with the message as {e}) and the
// error envelope followed by extra_fields (an empty list the page expects, say).
Answer enveloped(const Call& call, std::string_view failure_line,
                 const std::function<Json()>& body, const Json& extra_fields = Json::object());
// The failure form carrying the failure's message (false for boolean operations). The one place
// where failures become answers: every error kind takes the operation's one failure form.
Answer failure_answer(FailureForm form, std::string_view message);

// The answer as the command line prints it: JSON and plain text raw, true/false, or null.
std::string answer_text(const Answer& answer);

}  // namespace quorvane::api
