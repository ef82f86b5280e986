// Tolerant reads of one key of a JSON object: a missing key, or a value that is not an object,
// reads as null.
#pragma once
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvane::quant::backtest {

// `_finite_number` of the value under `key`.
double number_field(const Json& object, std::string_view key, double fallback);

// The text of the first truthy value among the keys, "" when none is.
std::string text_field(const Json& object, std::initializer_list<std::string_view> keys);

// True only when the key holds the JSON value false.
bool is_json_false(const Json& object, std::string_view key);

}  // namespace quorvane::quant::backtest
