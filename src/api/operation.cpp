#include "api/operation.h"

#include <stdexcept>

#include "common/log.h"
#include "common/numbers.h"

namespace quorvane::api {

Answer Answer::json(const Json& document) {
  Answer a;
  a.kind = Kind::json_text;
  a.text = dump_json(document);
  return a;
}

Answer Answer::plain(std::string text) {
  Answer a;
  a.kind = Kind::plain_text;
  a.text = std::move(text);
  return a;
}

Answer Answer::boolean(bool value) {
  Answer a;
  a.kind = Kind::boolean;
  a.flag = value;
  return a;
}

Answer Answer::nothing() { return Answer{}; }

const Json& Call::value(std::string_view parameter) const {
  for (std::size_t i = 0; i < operation_.parameters.size(); ++i) {
    if (operation_.parameters[i].name == parameter) return arguments_.at(i);
  }
  throw std::logic_error(operation_.name + " has no parameter " + std::string(parameter));
}

std::string Call::text(std::string_view parameter) const {
  return submitted_text(value(parameter));
}

std::string Call::fill(std::string_view pattern, std::string_view error) const {
  std::string out;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const std::size_t open = pattern.find('{', pos);
    const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(pattern, pos, open - pos);
    const std::string_view name = pattern.substr(open + 1, close - open - 1);
    out += name == "e" ? std::string(error) : text(name);
    pos = close + 1;
  }
  if (pos < pattern.size()) out.append(pattern.substr(pos));
  return out;
}

std::string describe_operation(const Operation& operation) {
  std::string text = operation.name + "(";
  for (std::size_t i = 0; i < operation.parameters.size(); ++i) {
    const Parameter& p = operation.parameters[i];
    if (i > 0) text += ", ";
    text += p.name;
    if (p.fallback) text += "=" + dump_json(*p.fallback);
  }
  return text + ")";
}

Json error_envelope(std::string_view message) {
  Json envelope = Json::object();
  envelope["ok"] = false;
  envelope["error"] = std::string(message);
  return envelope;
}

Answer enveloped(const Call& call, std::string_view failure_line,
                 const std::function<Json()>& body, const Json& extra_fields) {
  try {
    return Answer::json(body());
  } catch (const std::exception& e) {
    log::warning(call.fill(failure_line, e.what()));
    Json envelope = error_envelope(e.what());
    envelope.update(extra_fields);
    return Answer::json(envelope);
  }
}

Answer failure_answer(FailureForm form, std::string_view message) {
  switch (form) {
    case FailureForm::none: return Answer::nothing();
    case FailureForm::boolean_false: return Answer::boolean(false);
    case FailureForm::proxy_error: {
      Json error = Json::object();
      error["__error__"] = true;
      error["message"] = std::string(message);
      return Answer::plain(dump_json(error, JsonStyle{.pretty = false, .ensure_ascii = true}));
    }
    case FailureForm::error_envelope: break;
  }
  return Answer::json(error_envelope(message));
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
