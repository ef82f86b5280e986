#include "common/json_reading.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/numbers.h"
#include "common/text.h"

namespace quorvane {
namespace {

std::string repr_text(const std::string& text) {
  const bool use_double = text.find('\'') != std::string::npos && text.find('"') == std::string::npos;
  const char quote = use_double ? '"' : '\'';
  std::string out(1, quote);
  for (char32_t cp : to_u32(text)) {
    if (cp == static_cast<char32_t>(quote) || cp == '\\') {
      out += '\\';
      append_utf8(out, cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (!is_printable(cp)) {
      char buf[16];
      if (cp < 0x100) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
      else if (cp < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      append_utf8(out, cp);
    }
  }
  out += quote;
  return out;
}

// repr() of a value inside a list or dict.
std::string repr_form(const Json& value) {
  return value.is_string() ? repr_text(value.get_ref<const std::string&>()) : text_form(value);
}

}  // namespace

bool has_field(const Json& object, std::string_view key) {
  return object.is_object() && object.find(key) != object.end();
}

const Json& first_truthy(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const Json& value = member_or_null(object, key);
    if (truthy(value)) return value;
  }
  static const Json kNull;
  return kNull;
}

bool is_json_false(const Json& object, std::string_view key) {
  const Json& value = member_or_null(object, key);
  return value.is_boolean() && !value.get<bool>();
}

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return true;
  }
}

std::string text_form(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      return float_repr(d);
    }
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i) out += ", ";
        out += repr_form(value[i]);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += repr_text(key) + ": " + repr_form(item);
      }
      return out + "}";
    }
    default: return "";
  }
}

std::string short_log_value(const Json& value, std::size_t limit) {
  std::string text = text_form(value);
  if (utf8_length(text) <= limit) return text;
  return utf8_cut(text, limit) + "...";
}

std::string text_or(const Json& value, std::string_view fallback) {
  return truthy(value) ? text_form(value) : std::string(fallback);
}

std::string submitted_text(const Json& value) {
  return value.is_null() ? std::string() : text_form(value);
}

std::string trimmed_text(const Json& value, std::string_view fallback, std::size_t max_length) {
  std::string text = strip_unicode_space(text_or(value, fallback));
  return max_length == std::string::npos ? text : utf8_cut(text, max_length);
}

std::string field_value(const Json& object, std::string_view key) {
  return text_form(member_or_null(object, key));
}

std::string field_value_or(const Json& object, std::string_view key, std::string_view fallback) {
  return text_or(member_or_null(object, key), fallback);
}

std::string nested_field_value(const Json& object, std::string_view outer, std::string_view key,
                               std::string_view fallback) {
  const Json& value = member_or_null(member_or_null(object, outer), key);
  return value.is_null() ? std::string(fallback) : text_form(value);
}

std::string text_field(const Json& object, std::initializer_list<std::string_view> keys) {
  const Json& value = first_truthy(object, keys);
  return truthy(value) ? text_form(value) : "";
}

std::optional<double> finite_number_opt(const Json& value) {
  double number = 0.0;
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer: number = static_cast<double>(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: number = static_cast<double>(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: number = value.get<double>(); break;
    case Json::value_t::string: {
      const auto parsed = parse_float_text(value.get_ref<const std::string&>());
      if (!parsed) return std::nullopt;
      number = *parsed;
      break;
    }
    default: return std::nullopt;
  }
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

double finite_number(const Json& value, double fallback) {
  return finite_number_opt(value).value_or(fallback);
}

double number_field(const Json& object, std::string_view key, double fallback) {
  return finite_number(member_or_null(object, key), fallback);
}

long long whole_of(const Json& value, double fallback) {
  return whole_number(finite_number(value, fallback));
}

std::size_t array_size(const Json& value) { return value.is_array() ? value.size() : 0; }

std::string entry_count(const Json& object, std::string_view key) {
  const Json& value = member_or_null(object, key);
  const bool countable = value.is_array() || value.is_object();
  return std::to_string(countable ? value.size() : 0);
}

Json list_slice(const Json& value, std::size_t limit) {
  Json out = Json::array();
  if (!value.is_array()) return out;
  for (const Json& item : value) {
    if (out.size() >= limit) break;
    out.push_back(item);
  }
  return out;
}

Json dict_or_empty(const Json& value) { return value.is_object() ? value : Json::object(); }

}  // namespace quorvane
