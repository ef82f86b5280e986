// Byte-exact JSON writer: insertion order, repr-style floats, compact or pretty, ASCII or UTF-8.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/json.h"
#include "common/text.h"

namespace quorvane {
namespace {

constexpr int kPrettyIndent = 2;

std::string repr_from_scientific(std::string_view sci, bool negative) {
  // sci is "d[.ddd]e[+-]XX" without sign.
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent < 16) {
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      out += digits;
      out.append(static_cast<std::size_t>(point) - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  char exp_text[16];
  std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  out += exp_text;
  return out;
}

void append_hex4(std::string& out, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", value);
  out += buf;
}

void append_escaped_string(std::string& out, std::string_view text, bool ensure_ascii) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t run_start = pos;
    while (pos < text.size()) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x7f) break;
      ++pos;
    }
    out.append(text.substr(run_start, pos - run_start));
    if (pos >= text.size()) break;
    const char32_t cp = next_code_point(text, pos);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (cp < 0x20 || (ensure_ascii && cp >= 0x7f)) {
      if (cp >= 0x10000) {
        const char32_t v = cp - 0x10000;
        append_hex4(out, 0xd800 + static_cast<unsigned>(v >> 10));
        append_hex4(out, 0xdc00 + static_cast<unsigned>(v & 0x3ff));
      } else {
        append_hex4(out, static_cast<unsigned>(cp));
      }
    } else {
      append_utf8(out, cp);
    }
  }
  out += '"';
}

class Writer {
 public:
  Writer(std::string& out, JsonStyle style) : out_(out), style_(style) {}

  void write(const Json& value, int depth) {
    switch (value.type()) {
      case Json::value_t::null: out_ += "null"; break;
      case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; break;
      case Json::value_t::number_integer: out_ += std::to_string(value.get<std::int64_t>()); break;
      case Json::value_t::number_unsigned: out_ += std::to_string(value.get<std::uint64_t>()); break;
      case Json::value_t::number_float: out_ += float_repr(value.get<double>()); break;
      case Json::value_t::string:
        append_escaped_string(out_, value.get_ref<const std::string&>(), style_.ensure_ascii);
        break;
      case Json::value_t::array: write_array(value, depth); break;
      case Json::value_t::object: write_object(value, depth); break;
      default: out_ += "null"; break;
    }
  }

 private:
  void newline(int depth) {
    if (!style_.pretty) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth * kPrettyIndent), ' ');
  }

  void write_array(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      write(item, depth + 1);
    }
    newline(depth);
    out_ += ']';
  }

  void write_object(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      append_escaped_string(out_, key, style_.ensure_ascii);
      out_ += style_.pretty ? ": " : ":";
      write(item, depth + 1);
    }
    newline(depth);
    out_ += '}';
  }

  std::string& out_;
  JsonStyle style_;
};

}  // namespace

std::string float_repr(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const bool negative = std::signbit(value);
  char buf[64];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  return repr_from_scientific(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)),
                              negative);
}

std::string dump_json(const Json& value, JsonStyle style) {
  std::string out;
  Writer(out, style).write(value, 0);
  return out;
}


}  // namespace quorvane
