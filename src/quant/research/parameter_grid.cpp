#include "quant/research/parameter_grid.h"

#include <cmath>
#include <string>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "quant/research/member_places.h"

namespace quorvane::quant::research {

namespace {

struct DefaultGridRow {
  bool plugin;
  const char* path;
  std::vector<double> values;
};

const std::vector<DefaultGridRow>& default_grid_rows() {
  static const std::vector<DefaultGridRow> rows = {
      {true, "parameters.buy_score", {68.0, 72.0, 76.0}},
      {true, "parameters.volume_confirm_ratio", {1.2, 1.35, 1.5}},
      {true, "parameters.stop_loss_pct", {0.05, 0.07}},
      {false, "entry.volume_ratio_20", {1.05, 1.2, 1.35}},
      {false, "risk.stopLossPct", {0.05, 0.08, 0.12}},
      {false, "risk.positionRatio", {0.15, 0.25}},
  };
  return rows;
}

// A cleaned grid value, or null when the value is dropped.
Json clean_grid_value(const Json& value) {
  if (value.is_boolean()) return value;
  if (value.is_number()) {
    const double number = value.get<double>();
    if (std::isfinite(number)) return round_half_even(number, kGridNumberDecimals);
  }
  // null has no text and is dropped like the empty text.
  std::string text = utf8_cut(strip_unicode_space(submitted_text(value)), kMaxGridTextChars);
  if (text.empty()) return nullptr;
  return text;
}

Json clean_grid_values(const Json& raw) {
  const Json values = raw.is_array() ? raw : Json::array({raw});
  Json cleaned = Json::array();
  for (std::size_t i = 0; i < values.size() && i < kMaxGridValuesPerPath; ++i) {
    Json value = clean_grid_value(values[i]);
    if (!value.is_null()) cleaned.push_back(std::move(value));
  }
  return cleaned;
}

// The combination that takes value `picks[i]` of every path i.
Json combination_at(const std::vector<std::pair<std::string, const Json*>>& entries,
                    const std::vector<std::size_t>& picks) {
  Json combination = Json::object();
  MemberPlaces places(combination);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    places.set(combination, entries[i].first, (*entries[i].second)[picks[i]]);
  }
  return combination;
}

// Moves `picks` to the next combination, the last path fastest; false after the last one.
bool next_picks(const std::vector<std::pair<std::string, const Json*>>& entries,
             std::vector<std::size_t>& picks) {
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (++picks[i] < entries[i].second->size()) return true;
    picks[i] = 0;
  }
  return false;
}

}  // namespace

Json default_parameter_grid(bool plugin_strategy) {
  Json grid = Json::object();
  for (const DefaultGridRow& row : default_grid_rows()) {
    if (row.plugin == plugin_strategy) grid[row.path] = row.values;
  }
  return grid;
}

Json clean_parameter_grid(const Json& grid) {
  Json cleaned = Json::object();
  if (!grid.is_object()) return cleaned;
  // Paths that trim to the same text share the first one's place; the last values win.
  MemberPlaces places(cleaned);
  for (const auto& [raw_path, raw_values] : grid.items()) {
    const std::string path = strip_unicode_space(raw_path);
    if (path.empty()) continue;
    Json values = clean_grid_values(raw_values);
    if (!values.empty()) places.set(cleaned, path, std::move(values));
  }
  return cleaned;
}

Json parameter_grid(bool plugin_strategy, const Json& requested) {
  return clean_parameter_grid(requested.is_object() ? requested
                                                    : default_parameter_grid(plugin_strategy));
}

std::vector<Json> parameter_combinations(const Json& grid, std::size_t max_trials) {
  std::vector<std::pair<std::string, const Json*>> entries;
  for (const auto& [path, values] : grid.items()) {
    if (values.is_array() && !values.empty()) entries.emplace_back(path, &values);
  }
  if (entries.empty() || max_trials == 0) return {Json::object()};
  std::vector<Json> out;
  std::vector<std::size_t> picks(entries.size(), 0);
  do {
    out.push_back(combination_at(entries, picks));
  } while (out.size() < max_trials && next_picks(entries, picks));
  return out;
}

}  // namespace quorvane::quant::research
