#include "api/failure_answers.h"

namespace quorvane::api {

Json error_envelope(std::string_view message) {
  Json envelope = Json::object();
  envelope["ok"] = false;
  envelope["error"] = std::string(message);
  return envelope;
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

}  // namespace quorvane::api
