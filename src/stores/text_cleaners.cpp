/*
 * Reduces JSON values from a page to short plain strings, answering with empty text where nothing
 * usable is left. Free text is decoded to code points, stripped of tags, filtered, trimmed and
 * cut, in that order. Industry names go through the same path and are then compared with a list of
 * placeholders, while identifiers are handled byte by byte.
 */
#include "stores/text_cleaners.h"

#include <algorithm>
#include <array>

#include "common/json_reading.h"
#include "common/text.h"
#include "stores/value_rules.h"

namespace quorvane::stores {

namespace {

constexpr std::array<std::string_view, 5> kIndustryKeys = {"industry", "industryName", "boardName",
                                                           "name", "label"};

// Compared exactly and with case, after cleaning, so each further spelling needs its own entry.
constexpr std::array<std::string_view, 16> kIndustryPlaceholders = {
    "",     "-",    "--",        "NA",   "na",     "N/A",        "n/a",        "None",
    "none", "null", "undefined", "未知", "未分类", "行业待补充", "object Object", "[object Object]"};

// Every run from "<" to the next ">" removed; a "<" without a closing ">" stays.
std::u32string strip_tags(std::u32string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == U'<') {
      // The nearest ">" closes the tag: "<<b>>" leaves ">", which keep_printable then drops.
      std::size_t close = text.find(U'>', pos + 1);
      if (close != std::u32string_view::npos) {
        pos = close + 1;
        continue;
      }
    }
    out.push_back(text[pos++]);
  }
  return out;
}

// Drops unprintable characters and angle brackets; collapses runs of blanks.
std::u32string keep_printable(std::u32string_view text) {
  std::u32string out;
  for (char32_t cp : text) {
    if (!is_printable(cp) || cp == U'<' || cp == U'>') continue;
    // Looks at the output rather than the input, so blanks on both sides of a dropped character
    // merge as well: "a < b" gives "a b".
    if (cp == U' ' && !out.empty() && out.back() == U' ') continue;
    out.push_back(cp);
  }
  return out;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == ':' || c == '-';
}

bool is_identifier_edge(char c) { return c == '.' || c == '_' || c == ':' || c == '-'; }

bool is_industry_placeholder(std::string_view text) {
  return std::find(kIndustryPlaceholders.begin(), kIndustryPlaceholders.end(), text) !=
         kIndustryPlaceholders.end();
}

}  // namespace

std::string clean_dashboard_text(const Json& value, std::size_t max_length,
                                 std::string_view fallback) {
  // Only null, objects and lists take the fallback; an empty string stays empty. The fallback is
  // cleaned like any other text.
  std::string text = (value.is_null() || value.is_structured()) ? std::string(fallback)
                                                                : text_form(value);
  std::u32string cleaned = keep_printable(strip_tags(to_u32(text)));
  return utf8_cut(strip_unicode_space(from_u32(cleaned)), max_length);
}

std::string clean_dashboard_identifier(const Json& value, std::size_t max_length) {
  if (value.is_null() || value.is_structured()) return "";
  std::string text = strip_unicode_space(text_form(value));
  std::string replaced;
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_identifier_char(text[pos])) {
      replaced.push_back(text[pos++]);
      continue;
    }
    while (pos < text.size() && !is_identifier_char(text[pos])) ++pos;
    // One "-" stands for the whole run, so a multi-byte character does not yield several: "#A股 1#"
    // becomes "-A-1-" and, once the ends are stripped, "A-1". A "-" already in the text is kept
    // beside it, so "a - b" gives "a---b".
    replaced.push_back('-');
  }
  std::size_t begin = 0;
  std::size_t end = replaced.size();
  while (begin < end && is_identifier_edge(replaced[begin])) ++begin;
  while (end > begin && is_identifier_edge(replaced[end - 1])) --end;
  // The length applies after the ends are stripped, so leading separators do not use it up. If
  // nothing but separators was left, begin equals end and the result is empty.
  return replaced.substr(begin, std::min(end - begin, max_length));
}

std::string clean_dashboard_industry(const Json& value, std::size_t max_length) {
  if (value.is_object()) {
    for (std::string_view key : kIndustryKeys) {
      // The order of the keys is their priority, and a placeholder counts as not found:
      // {"industry": "--", "name": "银行"} gives "银行". The recursion also finds a name one object
      // deeper, as in {"industry": {"name": "银行"}}.
      std::string found = clean_dashboard_industry(member_or_null(value, key), max_length);
      if (!found.empty()) return found;
    }
    return "";
  }
  if (value.is_array()) return "";
  std::string text = clean_dashboard_text(value, max_length);
  return is_industry_placeholder(text) ? "" : text;
}

}  // namespace quorvane::stores
