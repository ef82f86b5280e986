// JSON documents: insertion-ordered values, our own byte-exact writer and a tolerant reader.
#pragma once
#include <nlohmann/json.hpp>
#include <memory>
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

// Deepest nesting of arrays and objects parse_json accepts; deeper input fails with
// "Nesting too deep". Stores refuse to write what they could not read back.
inline constexpr int kMaxJsonNestingDepth = 512;

// Tolerant reader: standard JSON plus the bare tokens NaN, Infinity and -Infinity.
// Duplicate keys: the last value wins at the first key's position. Integers are kept exactly:
// one below the signed or above the unsigned 64-bit range fails with "Integer out of 64-bit
// range" (a number with a fraction or an exponent is a double, as written).
// Throws Error with a message such as "Expecting value: line 1 column 1 (char 0)".
Json parse_json(std::string_view text);

// Reads a JSON text holding one list element by element, with parse_json's grammar and messages:
// a text parse_json refuses makes next() throw the same Error once it reaches the fault.
class JsonListReader {
 public:
  // text must stay alive while reading. Throws Error when text does not start with a list.
  explicit JsonListReader(std::string_view text);
  ~JsonListReader();
  JsonListReader(const JsonListReader&) = delete;
  JsonListReader& operator=(const JsonListReader&) = delete;

  // The next element, or nullptr once the closing bracket and the blanks after it are read.
  // The element stays valid until the next call.
  const Json* next();

 private:
  class State;
  std::unique_ptr<State> state_;
};

// True when the first character after leading blanks opens a list.
bool starts_json_list(std::string_view text);

}  // namespace quorvane
