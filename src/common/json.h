// JSON documents: insertion-ordered values, our own byte-exact writer and a tolerant reader.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvane {

using Json = nlohmann::ordered_json;

// Shortest text that reads back to the same double, in the scripting language's repr notation:
// 1.0, 0.25, 1e-05, 1e+16, -0.0; non-finite values as NaN, Infinity, -Infinity.
std::string float_repr(double value);

struct JsonStyle {
  bool pretty = false;        // indent 2, one item per line, ": " between key and value
  bool ensure_ascii = false;  // escape non-ASCII as \uXXXX (surrogate pairs above U+FFFF)
};

// Compact with non-ASCII kept unless the style says otherwise.
std::string dump_json(const Json& value, JsonStyle style = {});
// Compact and ASCII-only, for pipes to the plugin worker.
std::string worker_json(const Json& value);

// Tolerant reader: standard JSON plus the bare tokens NaN, Infinity and -Infinity.
// Duplicate keys: the last value wins at the first key's position.
// Throws Error with a message such as "Expecting value: line 1 column 1 (char 0)".
Json parse_json(std::string_view text);

}  // namespace quorvane
