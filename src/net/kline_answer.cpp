#include "net/kline_answer.h"

#include <charconv>
#include <cmath>

namespace quorvane::net {

namespace {

// First digits of a code and the exchange it trades on; the first row that matches decides.
struct MarketRow {
  std::string_view prefix;
  std::string_view market;
};
constexpr MarketRow kMarkets[] = {
    {"920", "bj"}, {"4", "bj"}, {"8", "bj"},  // Beijing
    {"5", "sh"},   {"6", "sh"}, {"9", "sh"},  // Shanghai: funds, A and B shares
};

}  // namespace

std::string_view market_of(std::string_view code) {
  for (const MarketRow& row : kMarkets) {
    if (code.starts_with(row.prefix)) return row.market;
  }
  return "sz";
}

bool read_number_cell(std::string_view text, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool read_number_cell(const Json& cell, double& value) {
  if (cell.is_number()) {
    value = cell.get<double>();
    return std::isfinite(value);
  }
  return cell.is_string() &&
         read_number_cell(std::string_view(cell.get_ref<const std::string&>()), value);
}

}  // namespace quorvane::net
