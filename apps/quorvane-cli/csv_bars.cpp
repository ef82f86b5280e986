#include "csv_bars.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/text.h"

namespace quorvane::cli {
namespace {

constexpr std::array<std::string_view, 7> kRequiredColumns = {"date",  "open",   "high", "low",
                                                              "close", "volume", "amount"};
constexpr std::array<std::string_view, 2> kOptionalColumns = {"change_pct", "turnover"};
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Splits one record off the front of text; a quoted field may hold separators and line breaks.
std::vector<std::string> next_record(std::string_view& text) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        fields.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      fields.emplace_back();
    } else if (ch == '\n') {
      break;
    } else if (ch != '\r') {
      fields.back() += ch;
    }
  }
  text.remove_prefix(std::min(i + 1, text.size()));
  return fields;
}

bool blank(const std::vector<std::string>& record) {
  return std::all_of(record.begin(), record.end(),
                     [](const std::string& field) { return strip_unicode_space(field).empty(); });
}

// Column position of each wanted name, or -1.
std::vector<int> column_positions(const std::vector<std::string>& header,
                                  const std::vector<std::string_view>& names) {
  std::vector<int> positions;
  for (std::string_view name : names) {
    int position = -1;
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (utf8_lower(strip_unicode_space(header[i])) == name) {
        position = static_cast<int>(i);
        break;
      }
    }
    positions.push_back(position);
  }
  return positions;
}

}  // namespace

Json bars_from_csv(std::string_view text) {
  if (text.starts_with(kUtf8Bom)) {
    text.remove_prefix(kUtf8Bom.size());
  }
  std::vector<std::string_view> names(kRequiredColumns.begin(), kRequiredColumns.end());
  names.insert(names.end(), kOptionalColumns.begin(), kOptionalColumns.end());
  const std::vector<int> positions = column_positions(next_record(text), names);
  for (std::size_t i = 0; i < kRequiredColumns.size(); ++i) {
    if (positions[i] < 0) {
      throw Error("CSV header lacks the column " + std::string(kRequiredColumns[i]));
    }
  }
  Json bars = Json::array();
  while (!text.empty()) {
    const std::vector<std::string> record = next_record(text);
    if (blank(record)) {
      continue;
    }
    Json bar = Json::object();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const int position = positions[i];
      if (position >= 0 && static_cast<std::size_t>(position) < record.size()) {
        std::string cell = strip_unicode_space(record[static_cast<std::size_t>(position)]);
        if (!cell.empty()) {
          bar[std::string(names[i])] = std::move(cell);
        }
      }
    }
    bars.push_back(std::move(bar));
  }
  return bars;
}

}  // namespace quorvane::cli
