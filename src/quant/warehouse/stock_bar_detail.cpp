#include "quant/warehouse/stock_bar_detail.h"

#include <algorithm>

#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "quant/db/connection.h"
#include "quant/warehouse/bar_column_store.h"
#include "quant/warehouse/bar_quality.h"
#include "quant/warehouse/bar_rows.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/codes.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr int kBarDecimals = 4;

long long detail_limit(const Json& limit) {
  const auto number = finite_number_opt(limit);
  long long bars = number ? whole_number(*number) : 0;
  if (bars == 0) {
    bars = kDefaultDetailBars;
  }
  return std::clamp(bars, kMinDetailBars, kMaxDetailBars);
}

Json bar_view(const StoredBar& bar) {
  auto r = [](double value) { return round_half_even(value, kBarDecimals); };
  return Json{{"date", bar.date},          {"open", r(bar.open)},
              {"high", r(bar.high)},       {"low", r(bar.low)},
              {"close", r(bar.close)},     {"volume", r(bar.volume)},
              {"amount", r(bar.amount)},   {"changePct", r(bar.change_pct)},
              {"turnover", r(bar.turnover)}};
}

}  // namespace

Json stock_bar_detail(const db::Connection& connection, const Json& code, const Json& limit,
                      const Json& adjustment) {
  const std::string clean_code = normalize_code(code);
  const std::string clean_adj = clean_adjustment(adjustment);
  const long long keep = detail_limit(limit);

  const std::vector<StoredBar> bars = load_bars(connection, clean_code, "", "", clean_adj);
  const std::vector<std::string> calendar = trading_calendar(connection, clean_adj);
  Json quality = daily_bar_quality(bars, &calendar);

  const std::size_t first_kept =
      bars.size() > static_cast<std::size_t>(keep) ? bars.size() - static_cast<std::size_t>(keep) : 0;
  Json kept = Json::array();
  for (std::size_t i = first_kept; i < bars.size(); ++i) {
    kept.push_back(bar_view(bars[i]));
  }
  const StoredBar* last = bars.empty() ? nullptr : &bars.back();
  return Json{{"ok", true},
              {"code", clean_code},
              {"name", last ? clean_name(last->name, clean_code) : clean_code},
              {"adjustment", clean_adj},
              {"source", last ? strip_unicode_space(last->source) : ""},
              {"importedAt", last ? last->imported_at : ""},
              {"totalRows", bars.size()},
              {"returnedRows", kept.size()},
              {"quality", std::move(quality)},
              {"bars", std::move(kept)}};
}

}  // namespace quorvane::quant::warehouse
