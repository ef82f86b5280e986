// Board and stock watch lists, signal history and intraday snapshots of the dashboard state.
#include <array>
#include <set>
#include <utility>

#include "common/json_reading.h"
#include "common/text.h"
#include "stores/dashboard_records.h"
#include "stores/text_cleaners.h"
#include "stores/value_rules.h"

namespace quorvane::stores::detail {

namespace {

constexpr std::size_t kBoardCodeMaxLength = 32;
constexpr std::size_t kNameMaxLength = 80;
constexpr std::size_t kStockIndustryMaxLength = 80;
constexpr std::size_t kSignalDateMaxLength = 16;
constexpr std::size_t kSignalMaxLength = 40;
constexpr std::size_t kChangeClassMaxLength = 16;
constexpr std::size_t kChangeTextMaxLength = 80;

constexpr std::array<std::string_view, 2> kBoardTypes = {"sector", "concept"};
constexpr std::array<std::string_view, 5> kChangeClasses = {"buy", "down", "flat", "warn", "strong"};
constexpr std::array<std::string_view, 3> kStockIndustryKeys = {"industry", "industryName",
                                                                "boardName"};

// The industry of a stock entry: only the first true value of the industry-like keys is tried.
std::string stock_industry(const Json& item) {
  for (std::string_view key : kStockIndustryKeys) {
    const Json& value = member_or_null(item, key);
    if (truthy(value)) return clean_dashboard_industry(value, kStockIndustryMaxLength);
  }
  return "";
}

}  // namespace

std::string record_name(const Json& item, const std::string& code) {
  std::string name = trimmed_text(member_or_null(item, "name"), code, kNameMaxLength);
  return name.empty() ? code : name;
}

Json normalize_watch_list(const Json& value) {
  std::set<std::pair<std::string, std::string>> seen;
  return collect_records(value, kWatchListCap, [&](const Json& item) -> std::optional<Json> {
    std::string type = trimmed_text(member_or_null(item, "type"));
    std::string code = trimmed_text(member_or_null(item, "code"));
    std::string name = trimmed_text(member_or_null(item, "name"));
    if (!is_one_of(type, kBoardTypes) || code.empty() || name.empty()) return std::nullopt;
    if (!seen.emplace(type, code).second) return std::nullopt;
    return Json{{"type", type},
                {"code", utf8_cut(code, kBoardCodeMaxLength)},
                {"name", utf8_cut(name, kNameMaxLength)}};
  });
}

Json normalize_stock_watch_list(const Json& value) {
  std::set<std::string> seen;
  return collect_records(value, kStockWatchListCap, [&](const Json& item) -> std::optional<Json> {
    std::optional<std::string> code = six_digit_code(member_or_null(item, "code"));
    if (!code || !seen.insert(*code).second) return std::nullopt;
    Json record = {{"code", *code}, {"name", record_name(item, *code)}};
    if (std::string industry = stock_industry(item); !industry.empty()) {
      record["industry"] = industry;
    }
    return record;
  });
}

Json normalize_signal_history(const Json& value) {
  std::set<std::pair<std::string, std::string>> seen;
  return collect_records(value, kSignalHistoryCap, [&](const Json& item) -> std::optional<Json> {
    std::optional<std::string> code = six_digit_code(member_or_null(item, "code"));
    std::string date = trimmed_text(member_or_null(item, "date"), "", kSignalDateMaxLength);
    std::string signal = trimmed_text(member_or_null(item, "signal"), "", kSignalMaxLength);
    if (!code || date.empty() || signal.empty()) return std::nullopt;
    if (!seen.emplace(*code, date).second) return std::nullopt;
    std::string change_class = trimmed_text(member_or_null(item, "changeClass"), "flat", kChangeClassMaxLength);
    if (!is_one_of(change_class, kChangeClasses)) change_class = "flat";
    std::string change_type_text = text_or(member_or_null(item, "changeType"), "");
    return Json{
        {"code", *code},
        {"name", record_name(item, *code)},
        {"date", date},
        {"signal", signal},
        {"previousSignal", trimmed_text(member_or_null(item, "previousSignal"), "", kSignalMaxLength)},
        {"changeType", trimmed_text(member_or_null(item, "changeType"), "", kChangeTextMaxLength)},
        {"changeText", trimmed_text(member_or_null(item, "changeText"), change_type_text, kChangeTextMaxLength)},
        {"changeClass", change_class},
        {"buyScore", whole_of(member_or_null(item, "buyScore"))},
        {"riskScore", whole_of(member_or_null(item, "riskScore"))},
        {"createdAt", whole_of(member_or_null(item, "createdAt"))},
    };
  });
}

Json normalize_intraday_snapshots(const Json& value) {
  return collect_records(value, kIntradaySnapshotsCap,
                         [](const Json& item) -> std::optional<Json> { return item; });
}

}  // namespace quorvane::stores::detail
