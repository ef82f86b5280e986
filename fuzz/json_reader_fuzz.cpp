// Fuzz target: the tolerant JSON reader, its element-by-element list reader and the writer.
// Whatever the reader accepts must write out and read back to the same text, and the list reader
// must agree with the whole-text reader on every list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"

namespace {

using quorvane::Json;

std::optional<Json> parsed(std::string_view text) {
  try {
    return quorvane::parse_json(text);
  } catch (const quorvane::Error&) {
    return std::nullopt;
  }
}

// Every element the list reader yields, or nullopt when it refuses the text somewhere.
std::optional<Json> read_as_list(std::string_view text) {
  try {
    quorvane::JsonListReader reader(text);
    Json elements = Json::array();
    while (const Json* element = reader.next()) elements.push_back(*element);
    return elements;
  } catch (const quorvane::Error&) {
    return std::nullopt;
  }
}

void check_round_trip(const Json& value) {
  for (const quorvane::JsonStyle style : {quorvane::JsonStyle{}, quorvane::JsonStyle{true, true}}) {
    const std::string written = quorvane::dump_json(value, style);
    const auto again = parsed(written);
    if (!again || quorvane::dump_json(*again, style) != written) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto whole = parsed(text);
  if (whole) check_round_trip(*whole);
  if (quorvane::starts_json_list(text)) {
    const auto listed = read_as_list(text);
    const bool whole_is_list = whole && whole->is_array();
    if (listed.has_value() != whole_is_list) __builtin_trap();
    if (listed && quorvane::dump_json(*listed) != quorvane::dump_json(*whole)) __builtin_trap();
  }
  return 0;
}
