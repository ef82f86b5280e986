#include "quant/warehouse/daily_bar.h"

namespace quorvane::quant::warehouse {

Json StoredBar::to_json() const {
  return Json{{"code", code},           {"date", date},         {"name", name},
              {"open", open},           {"high", high},         {"low", low},
              {"close", close},         {"volume", volume},     {"amount", amount},
              {"change_pct", change_pct}, {"turnover", turnover}, {"source", source},
              {"adjustment", adjustment}, {"imported_at", imported_at}};
}

}  // namespace quorvane::quant::warehouse
