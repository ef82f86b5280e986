// Tolerant reading of JSON values, the one vocabulary for what pages, stores and scripts hand us:
// a missing key or a value of the wrong type reads as null, a fallback or zero, never as an error.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvane {

// ---- members ----

// The member under key, or null when value is not an object or lacks the key.
inline const Json& member_or_null(const Json& value, std::string_view key) {
  static const Json kNull;
  if (!value.is_object()) return kNull;
  const auto found = value.find(key);
  return found == value.end() ? kNull : *found;
}
// True when object is an object holding key (even a null value).
bool has_field(const Json& object, std::string_view key);
// The first truthy value among the keys, or null.
const Json& first_truthy(const Json& object, std::initializer_list<std::string_view> keys);
// True only when the key holds the JSON value false.
bool is_json_false(const Json& object, std::string_view key);

// ---- truthiness and text ----

// null, false, 0, 0.0, "", [] and {} are false; everything else is true.
bool truthy(const Json& value);

// Text form as the scripting language's str(): text unchanged, integers in decimal, floats by
// float_repr, True/False, None, and the repr of lists and dicts.
std::string text_form(const Json& value);
// Text form when truthy, otherwise the fallback.
std::string text_or(const Json& value, std::string_view fallback);
// Text form of a value a caller submitted: null as the empty text, anything else by text_form.
std::string submitted_text(const Json& value);
// Trimmed text of value (fallback when not truthy), cut to max_length code points.
std::string trimmed_text(const Json& value, std::string_view fallback = "",
                         std::size_t max_length = std::string::npos);
// Text form cut to limit code points with "..." appended when it was longer (for log lines).
inline constexpr std::size_t kShortLogValueChars = 120;
std::string short_log_value(const Json& value, std::size_t limit = kShortLogValueChars);

// The text form of object[key] (None when absent).
std::string field_value(const Json& object, std::string_view key);
// The text form of object[key] when truthy, else the fallback.
std::string field_value_or(const Json& object, std::string_view key, std::string_view fallback);
// The text form of object[outer][key]; the fallback when either is absent or null.
std::string nested_field_value(const Json& object, std::string_view outer, std::string_view key,
                               std::string_view fallback);
// The text of the first truthy value among the keys, "" when none is.
std::string text_field(const Json& object, std::initializer_list<std::string_view> keys);

// ---- numbers ----

// Numbers and booleans convert, numeric text parses (parse_float_text); everything else and any
// non-finite result give nullopt.
std::optional<double> finite_number_opt(const Json& value);
double finite_number(const Json& value, double fallback = 0.0);
// finite_number of object[key].
double number_field(const Json& object, std::string_view key, double fallback);
// Whole number (toward zero, saturated) of the finite number of value.
long long whole_of(const Json& value, double fallback = 0.0);

// ---- containers ----

// Element count of an array; 0 for anything else.
std::size_t array_size(const Json& value);
// Entries of object[key] as decimal text: 0 when it is not a list or object.
std::string entry_count(const Json& object, std::string_view key);
// The first limit elements of an array; anything else gives [].
Json list_slice(const Json& value, std::size_t limit);
// An object gives itself; anything else gives {}.
Json dict_or_empty(const Json& value);

}  // namespace quorvane
