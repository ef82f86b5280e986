#include "quant/signals/signal_store.h"

#include <algorithm>
#include <chrono>

#include "common/error.h"
#include "common/ids.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/time.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dates.h"
#include "quant/signals/signal_rows.h"

namespace quorvane::quant::signals {
namespace {

constexpr std::array<std::string_view, 3> kStoredSides = {"buy", "hold", "sell"};

// A column of a row object as text: "" for null or a missing column.
std::string column_text(const Json& row, std::string_view key) {
  const Json& value = member_or_null(row, key);
  if (value.is_null()) return "";
  return value.is_string() ? value.get<std::string>() : text_form(value);
}

// The JSON text of a column, or the fallback when it is empty or does not parse.
Json parsed_column(const Json& row, std::string_view key, Json fallback) {
  const std::string text = column_text(row, key);
  if (text.empty()) return fallback;
  try {
    return parse_json(text);
  } catch (const Error&) {
    return fallback;
  }
}

std::string stored_side(const Json& side) {
  const std::string text = utf8_lower(side.is_null() ? "" : text_form(side));
  const bool known = std::find(kStoredSides.begin(), kStoredSides.end(), text) != kStoredSides.end();
  return known ? text : "hold";
}

std::string read_back_state(const std::string& stored, const std::string& expires_at,
                            std::string_view today) {
  if (std::find(kAllowedStates.begin(), kAllowedStates.end(), stored) == kAllowedStates.end()) {
    return "candidate";
  }
  const bool live = stored == kConfirmedState || stored == "published";
  return live && expires_at < today ? "expired" : stored;
}

}  // namespace

std::string local_today() { return format_local(std::chrono::system_clock::now(), "%Y-%m-%d"); }

void persist_signal(const db::Connection& connection, Json& signal) {
  if (!truthy(member_or_null(signal, "id"))) signal["id"] = new_id("sig");
  signal["id"] = text_form(signal["id"]);
  signal["strategyVersionId"] = column_text(signal, "strategyVersionId");
  signal["code"] = warehouse::normalize_code(member_or_null(signal, "code"));
  signal["date"] = warehouse::normalize_date(member_or_null(signal, "date"));
  signal["side"] = stored_side(member_or_null(signal, "side"));

  const std::string version = signal["strategyVersionId"];
  const std::string code = signal["code"];
  const std::string date = signal["date"];
  const std::string side = signal["side"];
  connection
      .prepare("DELETE FROM signals WHERE strategy_version_id = ? AND code = ? AND date = ? "
               "AND side = ?")
      .bind_all(version, code, date, side)
      .run();
  const Json& state = member_or_null(signal, "state");
  connection
      .prepare("INSERT INTO signals (id, strategy_version_id, dataset_version, code, name, date, "
               "side, state, confidence, evidence_json, invalidation_json, expires_at, "
               "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind_all(signal["id"].get<std::string>(), version, column_text(signal, "datasetVersion"),
                code, column_text(signal, "name"), date, side,
                state.is_string() ? state.get<std::string>() : std::string(kConfirmedState),
                finite_number(member_or_null(signal, "confidence"), 0.0),
                dump_json(signal.value("evidence", Json::array())),
                dump_json(signal.value("invalidation", Json::object())),
                column_text(signal, "expiresAt"), column_text(signal, "createdAt"))
      .run();
}

Json signal_row_to_dict(const Json& row, std::string_view today) {
  const std::string date = column_text(row, "date");
  const std::string expires_at = column_text(row, "expires_at");
  const std::string created_at = column_text(row, "created_at");
  Json signal = Json::object();
  signal["id"] = column_text(row, "id");
  signal["strategyVersionId"] = column_text(row, "strategy_version_id");
  signal["datasetVersion"] = column_text(row, "dataset_version");
  signal["code"] = column_text(row, "code");
  signal["name"] = column_text(row, "name");
  signal["date"] = date;
  signal["signalDate"] = date;
  signal["side"] = column_text(row, "side");
  signal["state"] = read_back_state(column_text(row, "state"), expires_at, today);
  signal["confidence"] = finite_number(member_or_null(row, "confidence"), 0.0);
  signal["evidence"] = parsed_column(row, "evidence_json", Json::array());
  signal["invalidation"] = parsed_column(row, "invalidation_json", Json::object());
  signal["expiresAt"] = expires_at;
  signal["createdAt"] = created_at;
  signal["signalAt"] = created_at;
  signal["promptedAt"] = created_at;
  signal["triggeredAt"] = created_at;
  if (row.contains("strategy_id") || row.contains("strategy_name")) {
    signal["strategyId"] = column_text(row, "strategy_id");
    signal["strategyName"] = column_text(row, "strategy_name");
  }
  return signal;
}

Json latest_signals(const db::Connection& connection, long long limit,
                    std::string_view strategy_id, const Json& sides, std::string_view today) {
  const std::string reference = today.empty() ? local_today() : std::string(today);
  Json signals = Json::array();
  for (const Json& row : latest_signal_rows(connection, limit, strategy_id, sides)) {
    signals.push_back(signal_row_to_dict(row, reference));
  }
  return signals;
}

Json overview_signals(const db::Connection& connection, std::string_view today) {
  return latest_signals(connection, static_cast<long long>(kOverviewSignalRows), "", nullptr,
                        today);
}

Json signal_listing(const db::Connection& connection, const Json& limit,
                    std::string_view strategy_id) {
  const long long wanted = whole_number(finite_number(limit, static_cast<double>(kMaxListedSignals)));
  Json rows = latest_signals(connection, std::clamp(wanted, 1LL, kMaxListedSignals), strategy_id);
  Json answer = Json::object();
  answer["ok"] = true;
  answer["count"] = rows.size();
  answer["signals"] = std::move(rows);
  return answer;
}

}  // namespace quorvane::quant::signals
