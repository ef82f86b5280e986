#include "quant/backtest/json_fields.h"

#include "common/numbers.h"

namespace quorvane::quant::backtest {

namespace {
const Json kNull = nullptr;
}  // namespace

const Json& field_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

double number_field(const Json& object, std::string_view key, double fallback) {
  return finite_number(field_of(object, key), fallback);
}

std::string text_field(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const Json& value = field_of(object, key);
    if (truthy(value)) return text_form(value);
  }
  return "";
}

bool is_json_false(const Json& object, std::string_view key) {
  const Json& value = field_of(object, key);
  return value.is_boolean() && !value.get<bool>();
}

}  // namespace quorvane::quant::backtest
