#include "quant/warehouse/codes.h"

#include <array>
#include <string_view>
#include <unordered_set>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/text.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr std::size_t kCodeDigits = 6;
constexpr std::array<std::string_view, 3> kMarkets = {"sh", "sz", "bj"};

bool is_ascii_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_market_separator(char ch) { return ch == '.' || ch == ':'; }

// Consumes a market name and an optional separator from the front of text.
void skip_market_prefix(std::string_view& text) {
  for (std::string_view market : kMarkets) {
    if (text.starts_with(market)) {
      text.remove_prefix(market.size());
      if (!text.empty() && is_market_separator(text.front())) {
        text.remove_prefix(1);
      }
      return;
    }
  }
}

// Consumes an optional separator and a market name from the back of text.
void skip_market_suffix(std::string_view& text) {
  for (std::string_view market : kMarkets) {
    if (text.size() > kCodeDigits && text.ends_with(market)) {
      text.remove_suffix(market.size());
      if (text.size() > kCodeDigits && is_market_separator(text.back())) {
        text.remove_suffix(1);
      }
      return;
    }
  }
}

bool all_digits(std::string_view text) {
  for (const char ch : text) {
    if (!is_ascii_digit(ch)) {
      return false;
    }
  }
  return true;
}

bool is_placeholder_char(char32_t cp) {
  return (cp >= '0' && cp <= '9') || is_unicode_space(cp) || cp == '.' || cp == '_' || cp == '/' ||
         cp == '-';
}

}  // namespace

std::string normalize_code(const Json& value) {
  const std::string lowered = utf8_lower(strip_unicode_space(submitted_text(value)));
  std::string_view text = lowered;
  skip_market_prefix(text);
  skip_market_suffix(text);
  if (text.size() != kCodeDigits || !all_digits(text)) {
    throw Error(kBadCodeMessage);
  }
  return std::string(text);
}

RequestedCode RequestedCode::read(const Json& value) {
  RequestedCode requested;
  try {
    requested.code_ = normalize_code(value);
    requested.refusal_.clear();
  } catch (const Error& error) {
    requested.refusal_ = error.what();
  }
  return requested;
}

const std::string& RequestedCode::value() const {
  if (!refusal_.empty()) throw Error(refusal_);
  return code_;
}

RequestedCodes read_requested_codes(const Json& values) {
  RequestedCodes requested;
  if (!values.is_array()) return requested;
  std::unordered_set<std::string> seen;
  for (const Json& value : values) {
    if (strip_unicode_space(submitted_text(value)).empty()) continue;
    try {
      std::string code = normalize_code(value);
      if (seen.insert(code).second) requested.codes.push_back(std::move(code));
    } catch (const Error& error) {
      requested.rejected.push_back(
          {utf8_cut(submitted_text(value), kMaxErrorCodeChars), error.what()});
    }
  }
  return requested;
}

Json rejected_code_item(const RejectedCode& rejected) {
  return Json{{"code", rejected.code}, {"error", rejected.error}};
}

std::vector<std::string> unique_codes(const Json& values, Json* errors) {
  RequestedCodes requested = read_requested_codes(values);
  if (errors != nullptr) {
    for (const RejectedCode& rejected : requested.rejected) {
      errors->push_back(rejected_code_item(rejected));
    }
  }
  return std::move(requested.codes);
}

std::string clean_name(const Json& value, std::string_view fallback) {
  std::string text = utf8_cut(strip_unicode_space(text_or(value, fallback)), kMaxStockNameChars);
  return text.empty() ? std::string(fallback) : text;
}

bool placeholder_stock_name(const Json& value, std::string_view code) {
  const std::string text = strip_unicode_space(text_or(value, ""));
  if (text.empty() || text == code) {
    return true;
  }
  for (const char32_t cp : to_u32(text)) {
    if (!is_placeholder_char(cp)) {
      return false;
    }
  }
  return true;
}

}  // namespace quorvane::quant::warehouse
