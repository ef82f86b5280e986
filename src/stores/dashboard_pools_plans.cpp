// Stock pools, trade plans and the industry maps of the dashboard state.
#include <algorithm>
#include <array>
#include <set>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "stores/dashboard_records.h"
#include "stores/text_cleaners.h"
#include "stores/value_rules.h"

namespace quorvane::stores::detail {

namespace {

constexpr std::size_t kPoolMembersCap = 500;
// Applied before the alias lookup, so it must not fall below the longest accepted spelling,
// "volume-price" with 12 characters.
constexpr std::size_t kSourceTypeMaxLength = 24;
constexpr std::string_view kDefaultSourceType = "custom";
constexpr std::string_view kDefaultPlanStatus = "观察";
constexpr std::string_view kDefaultPlanSide = "hold";
constexpr std::size_t kPlanStatusMaxLength = 16;
constexpr double kConfidenceMax = 100.0;

constexpr std::array<std::string_view, 8> kPoolSourceTypes = {
    "custom", "sector", "concept", "imported", "watchlist", "limit-up", "local-data", "volume-price"};

// An accepted spelling and the source type stored in its place. The target has to be listed in
// kPoolSourceTypes, or the final check would turn it into "custom".
struct SourceTypeAlias {
  std::string_view alias;
  std::string_view source_type;
};
constexpr std::array<SourceTypeAlias, 5> kSourceTypeAliases = {{
    {"manual", "custom"},
    {"stock-watch", "watchlist"},
    {"volume_price", "volume-price"},
    {"local_data", "local-data"},
    {"limit_up", "limit-up"},
}};

constexpr std::array<std::string_view, 5> kPlanStatuses = {"持有", "观察", "已失效", "已完成", "已触发"};
constexpr std::array<std::string_view, 3> kPlanSides = {"buy", "hold", "sell"};

// Plain-text fields of a trade plan after id and code, in document order, with their caps.
struct PlanTextField {
  std::string_view key;
  std::size_t max_length;
};
constexpr std::array<PlanTextField, 5> kPlanInvalidationFields = {{
    {"invalidationText", 300},
    {"reason", 160},
    {"entryRange", 80},
    {"invalidationPrice", 32},
    {"targetPrice", 32},
}};

// Cleans and lower-cases the text, translates aliases, then checks it against the known types;
// blank or unknown text ends as "custom".
std::string pool_source_type(const Json& value) {
  std::string type = utf8_lower(clean_dashboard_text(value, kSourceTypeMaxLength, kDefaultSourceType));
  if (type.empty()) return std::string(kDefaultSourceType);
  // The loop goes on after a hit, so a target that was itself a later alias would be mapped again;
  // no current target is. "Limit_Up" becomes "limit_up", then "limit-up", and passes the check.
  for (const SourceTypeAlias& alias : kSourceTypeAliases) {
    if (type == alias.alias) type = alias.source_type;
  }
  return is_one_of(type, kPoolSourceTypes) ? type : std::string(kDefaultSourceType);
}

// Used for pool and member times: -5 becomes 0. Trade plans store their times without this floor.
long long not_negative(const Json& value) { return std::max(0LL, whole_of(value)); }

// The code stands in twice, as the cleaner's fallback and again if the cleaned text is empty, so a
// record with a valid code does not end up nameless.
std::string cleaned_name(const Json& item, const std::string& code) {
  std::string name = clean_dashboard_text(member_or_null(item, "name"), 80, code);
  return name.empty() ? code : name;
}

// Keeps the first member for each code. Skipped members use up none of the 500 places, and the set
// is local to one pool, so the same stock may appear in several pools.
Json pool_members(const Json& value) {
  std::set<std::string> seen;
  return collect_records(value, kPoolMembersCap, [&](const Json& member) -> std::optional<Json> {
    std::optional<std::string> code = six_digit_code(member_or_null(member, "code"));
    // The missing-code test must come first, since the insertion dereferences the code.
    if (!code || !seen.insert(*code).second) return std::nullopt;
    return Json{{"code", *code},
                {"name", cleaned_name(member, *code)},
                {"industry", clean_dashboard_text(member_or_null(member, "industry"), 80)},
                {"source", clean_dashboard_text(member_or_null(member, "source"), 40)},
                {"addedAt", not_negative(member_or_null(member, "addedAt"))}};
  });
}

// The comparison is exact after trimming, with no case folding; a status outside the five known
// ones becomes the default.
std::string plan_status(const Json& value) {
  std::string status = trimmed_text(value, kDefaultPlanStatus, kPlanStatusMaxLength);
  return is_one_of(status, kPlanStatuses) ? status : std::string(kDefaultPlanStatus);
}

// Lower-cased before the check, so "SELL" is kept as "sell", while "short" falls back to "hold".
std::string plan_side(const Json& value) {
  std::string side = utf8_lower(trimmed_text(value, kDefaultPlanSide));
  return is_one_of(side, kPlanSides) ? side : std::string(kDefaultPlanSide);
}

// Clamped first, then rounded to two decimals: 150 gives 100, -3 gives 0 and 87.456 gives 87.46.
double plan_confidence(const Json& value) {
  return round_half_even(std::clamp(finite_number(value), 0.0, kConfidenceMax), 2);
}

}  // namespace

Json normalize_stock_pools(const Json& value) {
  std::set<std::string> taken;
  return collect_records(value, kStockPoolsCap, [&](const Json& pool) -> std::optional<Json> {
    std::string id = clean_dashboard_identifier(member_or_null(pool, "id"));
    std::string name = clean_dashboard_text(member_or_null(pool, "name"), 80);
    // The id is claimed last, so a pool rejected for its missing name does not block a later,
    // complete pool with the same id. Among complete pools the first one wins.
    if (id.empty() || name.empty() || !taken.insert(id).second) return std::nullopt;
    // Members do not decide whether the pool survives: one without a valid member is kept with an
    // empty list.
    const Json& members = member_or_null(pool, "members");
    return Json{{"id", id},
                {"name", name},
                {"description", clean_dashboard_text(member_or_null(pool, "description"), 240)},
                {"sourceType", pool_source_type(member_or_null(pool, "sourceType"))},
                {"createdAt", not_negative(member_or_null(pool, "createdAt"))},
                {"updatedAt", not_negative(member_or_null(pool, "updatedAt"))},
                {"members", pool_members(members)}};
  });
}

Json normalize_trade_plans(const Json& value) {
  std::set<std::string> taken;
  return collect_records(value, kTradePlansCap, [&](const Json& plan) -> std::optional<Json> {
    std::optional<std::string> code = six_digit_code(member_or_null(plan, "code"));
    std::string id = clean_dashboard_identifier(member_or_null(plan, "id"));
    // Plans are unique by id, not by code, so one stock can have several. As with pools, a plan
    // refused for its code leaves its id free.
    if (!code || id.empty() || !taken.insert(id).second) return std::nullopt;
    Json record = {
        {"id", id},
        {"code", *code},
        {"name", cleaned_name(plan, *code)},
        {"source", clean_dashboard_text(member_or_null(plan, "source"), 40)},
        {"signalId", clean_dashboard_identifier(member_or_null(plan, "signalId"))},
        {"strategyId", clean_dashboard_identifier(member_or_null(plan, "strategyId"))},
        {"strategyVersionId", clean_dashboard_identifier(member_or_null(plan, "strategyVersionId"))},
        {"strategyName", clean_dashboard_text(member_or_null(plan, "strategyName"), 100)},
        {"signalDate", clean_dashboard_text(member_or_null(plan, "signalDate"), 32)},
        {"side", plan_side(member_or_null(plan, "side"))},
        {"confidence", plan_confidence(member_or_null(plan, "confidence"))},
    };
    // Adding a text field takes only a new row in the table; these fields are set after confidence
    // and before status.
    for (const PlanTextField& text : kPlanInvalidationFields) {
      record[std::string(text.key)] = clean_dashboard_text(member_or_null(plan, text.key), text.max_length);
    }
    record["status"] = plan_status(member_or_null(plan, "status"));
    record["note"] = clean_dashboard_text(member_or_null(plan, "note"), 500);
    // Stored as read, so a negative time stays negative here, unlike in pools.
    record["createdAt"] = whole_of(member_or_null(plan, "createdAt"));
    record["updatedAt"] = whole_of(member_or_null(plan, "updatedAt"));
    return record;
  });
}

Json normalize_dashboard_industry_map(const Json& value, std::size_t limit) {
  Json out = Json::object();
  if (!value.is_object()) return out;
  for (const auto& [key, industry_value] : value.items()) {
    // The limit counts distinct codes held and is tested before each key. Once it is reached the
    // scan ends, even if a later key would only overwrite a code already present.
    if (out.size() >= limit) break;
    std::optional<std::string> code = six_digit_code(Json(key));
    std::string industry = clean_dashboard_industry(industry_value, kIndustryMaxLength);
    // A pair with an invalid code or an empty industry is dropped and leaves any earlier entry for
    // that code as it was.
    if (code && !industry.empty()) out[*code] = industry;
  }
  return out;
}

}  // namespace quorvane::stores::detail
