#include "quant/backtest/research_options.h"

#include "common/numbers.h"
#include "common/text.h"
#include "quant/backtest/json_fields.h"

namespace quorvane::quant::backtest {

bool is_stock_scope(const Json& options) {
  return utf8_lower(py_strip(text_field(options, {"scope"}))) == "stock";
}

Json requested_code(const Json& options) {
  const Json& code = member_or_null(options, "code");
  return truthy(code) ? code : member_or_null(options, "symbol");
}

Json backtest_options_for_split(const Json& base_options, const std::string& start_date,
                                const std::string& end_date) {
  Json options = base_options.is_object() ? base_options : Json::object();
  options["startDate"] = start_date;
  options["endDate"] = end_date;
  options["persist"] = false;
  return options;
}

}  // namespace quorvane::quant::backtest
