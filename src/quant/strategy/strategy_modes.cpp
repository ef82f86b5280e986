#include "quant/strategy/strategy_modes.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/json_reading.h"
#include "common/text.h"

namespace quorvane::quant::strategy {
namespace {

// Trimmed, lower-cased text of a key ("" when absent or empty).
std::string folded_text(const Json& object, std::string_view key) {
  if (!object.is_object() || !object.contains(key)) return "";
  return utf8_lower(strip_unicode_space(text_or(object.at(key), "")));
}

bool is_object_at(const Json& object, std::string_view key) {
  return object.is_object() && object.contains(key) && object.at(key).is_object();
}


bool one_of(std::string_view value, std::initializer_list<std::string_view> options) {
  for (std::string_view option : options) {
    if (value == option) return true;
  }
  return false;
}

// A byte that continues an identifier; bytes of non-ASCII characters do not.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr std::string_view kDefKeyword = "def";

// Reads a function header forward from just after "def". Every step only moves forward, so one
// look at a header costs at most the length of the header and its blanks.
class DefinitionScanner {
 public:
  DefinitionScanner(std::string_view text, std::size_t start) : text_(text), start_(start) {}

  // "<blanks>name<blanks>(<blanks>p1<blanks>,<blanks>p2<blanks>)" with at least one blank first.
  bool header_of(std::string_view name, std::initializer_list<std::string_view> parameters) {
    at_ = start_;
    if (skip_blanks() == 0 || !take(name)) return false;
    skip_blanks();
    if (!take("(")) return false;
    bool first = true;
    for (std::string_view parameter : parameters) {
      skip_blanks();
      if (!first) {
        if (!take(",")) return false;
        skip_blanks();
      }
      if (!take(parameter)) return false;
      first = false;
    }
    skip_blanks();
    return take(")");
  }

 private:
  std::size_t skip_blanks() {
    const std::size_t from = at_;
    while (at_ < text_.size() && is_blank_byte(text_[at_])) ++at_;
    return at_ - from;
  }

  bool take(std::string_view literal) {
    if (text_.substr(at_, literal.size()) != literal) return false;
    at_ += literal.size();
    return true;
  }

  std::string_view text_;
  std::size_t start_;
  std::size_t at_ = 0;
};

}  // namespace

bool looks_like_python_plugin_code(const Json& value) {
  const std::string text = text_form(value);
  for (std::size_t at = text.find(kDefKeyword); at != std::string::npos;
       at = text.find(kDefKeyword, at + 1)) {
    if (at > 0 && is_word_byte(text[at - 1])) continue;
    DefinitionScanner scan(text, at + kDefKeyword.size());
    if (scan.header_of("initialize", {"context"}) || scan.header_of("on_bar", {"context", "data"})) {
      return true;
    }
  }
  return false;
}

Json python_plugin_code_from_payload(const Json& payload) {
  const Json& plugin_code = member_or_null(member_or_null(payload, "plugin"), "code");
  return truthy(plugin_code) ? plugin_code : inline_code_from_payload(payload);
}

Json inline_code_from_payload(const Json& payload) {
  const Json& python = member_or_null(payload, "python");
  const std::array<const Json*, 3> candidates = {
      &member_or_null(python, "code"), &member_or_null(payload, "code"),
      &member_or_null(payload, "pythonCode")};
  for (const Json* candidate : candidates) {
    if (truthy(*candidate)) return *candidate;
  }
  return Json();
}

bool is_python_plugin_strategy_payload(const Json& payload) {
  if (one_of(folded_text(payload, "mode"), {"plugin", "python_plugin", "professional_python"})) {
    return true;
  }
  if (is_object_at(payload, "plugin")) return true;
  if (is_object_at(payload, "python") &&
      one_of(folded_text(payload.at("python"), "type"), {"plugin", "professional"})) {
    return true;
  }
  return looks_like_python_plugin_code(python_plugin_code_from_payload(payload));
}

bool is_python_strategy_payload(const Json& payload) {
  if (!payload.is_object() || is_python_plugin_strategy_payload(payload)) return false;
  return folded_text(payload, "mode") == "python" || is_object_at(payload, "python") ||
         payload.contains("code") || payload.contains("pythonCode");
}

bool is_python_strategy(const Json& document) {
  return folded_text(document, "mode") == "python" && is_object_at(document, "python");
}

bool is_python_plugin_strategy(const Json& document) {
  return folded_text(document, "mode") == "python_plugin" &&
         (is_object_at(document, "plugin") || is_object_at(document, "python"));
}

}  // namespace quorvane::quant::strategy
