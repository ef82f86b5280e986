// Small value rules shared by the store normalisers: clamps, digits and codes, allowed texts,
// document arguments. Reading the values themselves is common/json_reading.h.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvane::stores {

long long clamp_whole(long long value, long long low, long long high);

// Only the ASCII digits of text.
std::string ascii_digits(std::string_view text);
// Only the digits of the text form, the last six of them; nullopt unless at least six remain.
std::optional<std::string> six_digit_code(const Json& value);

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
