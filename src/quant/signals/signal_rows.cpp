#include "quant/signals/signal_rows.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"

namespace quorvane::quant::signals {
namespace {

constexpr std::array<std::string_view, 3> kSignalSides = {"buy", "hold", "sell"};

// Newest row of each (version, code, date, side) group, with its version's strategy.
constexpr const char* kLatestSignals =
    "SELECT s.*, v.strategy_id AS strategy_id, v.name AS strategy_name "
    "FROM signals s LEFT JOIN strategy_versions v ON v.id = s.strategy_version_id "
    "WHERE NOT EXISTS (SELECT 1 FROM signals n WHERE n.strategy_version_id = "
    "s.strategy_version_id AND n.code = s.code AND n.date = s.date AND n.side = s.side "
    "AND (n.created_at > s.created_at OR (n.created_at = s.created_at AND n.id > s.id)))";

constexpr const char* kSignalOrder =
    " ORDER BY s.created_at DESC, s.date DESC, s.confidence DESC, s.code ASC LIMIT ?";

// int() of the limit: absent or zero means the default; text must be a whole number.
long long whole_limit(const Json& limit) {
  if (!truthy(limit)) {
    return kDefaultSignalRows;
  }
  if (limit.is_boolean()) {
    return 1;
  }
  if (limit.is_number()) {
    const auto value = finite_number_opt(limit);
    if (!value) {
      throw Error("cannot convert float " + text_form(limit) + " to integer");
    }
    return whole_number(*value);
  }
  if (limit.is_string()) {
    const std::string text = strip_unicode_space(limit.get<std::string>());
    const auto value = parse_float_text(text);
    const bool integral = !text.empty() && text.find_first_not_of("+-0123456789_") == std::string::npos;
    if (value && integral) {
      return whole_number(*value);
    }
    throw Error("invalid literal for int() with base 10: '" + limit.get<std::string>() + "'");
  }
  throw Error("int() argument must be a string, a bytes-like object or a real number, not '" +
              std::string(limit.type_name()) + "'");
}

std::set<std::string> wanted_sides(const Json& sides) {
  std::set<std::string> kept;
  if (!sides.is_array()) {
    return kept;
  }
  for (const Json& side : sides) {
    const std::string text = utf8_lower(strip_unicode_space(side.is_null() ? "" : text_form(side)));
    if (std::find(kSignalSides.begin(), kSignalSides.end(), text) != kSignalSides.end()) {
      kept.insert(text);
    }
  }
  return kept;
}

}  // namespace

Json latest_signal_rows(const db::Connection& connection, const Json& limit,
                        std::string_view strategy_id, const Json& sides) {
  const long long rows = std::clamp(whole_limit(limit), 1LL, kMaxSignalRows);
  const std::set<std::string> side_filter = wanted_sides(sides);
  const std::string strategy = strip_unicode_space(strategy_id);

  std::string sql = kLatestSignals;
  if (!side_filter.empty()) {
    sql += " AND s.side IN (";
    for (std::size_t i = 0; i < side_filter.size(); ++i) {
      sql += i == 0 ? "?" : ", ?";
    }
    sql += ")";
  }
  if (!strategy.empty()) {
    sql += " AND v.strategy_id = ?";
  }
  sql += kSignalOrder;

  db::Statement select = connection.prepare(sql);
  int index = 0;
  for (const std::string& side : side_filter) {
    select.bind(++index, side);
  }
  if (!strategy.empty()) {
    select.bind(++index, strategy);
  }
  select.bind(++index, static_cast<std::int64_t>(rows));
  Json result = Json::array();
  while (select.step()) {
    result.push_back(select.row_json());
  }
  return result;
}

}  // namespace quorvane::quant::signals
