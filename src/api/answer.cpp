#include "api/host_operation.h"

namespace quorvane::api {

Answer Answer::json(const Json& document) { return json_raw(dump_json(document)); }

Answer Answer::json_raw(std::string text) {
  Answer a;
  a.kind = Kind::json_text;
  a.text = std::move(text);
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

}  // namespace quorvane::api
