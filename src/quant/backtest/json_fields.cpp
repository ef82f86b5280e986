#include "quant/backtest/json_fields.h"

#include "common/numbers.h"

namespace quorvane::quant::backtest {

double number_field(const Json& object, std::string_view key, double fallback) {
  return finite_number(member_or_null(object, key), fallback);
}

std::string text_field(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const Json& value = member_or_null(object, key);
    if (truthy(value)) return text_form(value);
  }
  return "";
}

bool is_json_false(const Json& object, std::string_view key) {
  const Json& value = member_or_null(object, key);
  return value.is_boolean() && !value.get<bool>();
}

}  // namespace quorvane::quant::backtest
