// Small value rules shared by the store normalisers: field access, trimmed texts, slices, clamps.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvane::stores {

// True when object is an object holding key (member_or_null reads the value).
bool has_field(const Json& object, std::string_view key);

// Trimmed text of value (fallback F), cut to max_length code points.
std::string trimmed_text(const Json& value, std::string_view fallback = "",
                         std::size_t max_length = std::string::npos);

// The first limit elements of an array; anything else gives [].
Json list_slice(const Json& value, std::size_t limit);
// An object gives itself; anything else gives {}.
Json dict_or_empty(const Json& value);
// Element count of an array; 0 for anything else.
std::size_t array_size(const Json& value);

// Whole number of the finite number of value (fallback when not finite).
long long whole_of(const Json& value, double fallback = 0.0);
long long clamp_whole(long long value, long long low, long long high);

// Only the ASCII digits of text.
std::string ascii_digits(std::string_view text);

// Whether text equals one of the allowed texts.
template <typename Range>
bool is_one_of(std::string_view text, const Range& allowed) {
  for (std::string_view candidate : allowed) {
    if (candidate == text) return true;
  }
  return false;
}

// UTF-8 size of a document argument as measured against a store's cap.
inline std::size_t utf8_bytes(std::string_view text) { return text.size(); }

// A document argument: text is measured against cap_bytes (failing with too_large_message) and
// parsed, the empty text counting as {}; anything else is taken as already parsed.
Json text_or_parsed(const Json& argument, std::size_t cap_bytes, std::string_view too_large_message);

}  // namespace quorvane::stores
