#include "quant/service/portfolio_requests.h"

#include <algorithm>
#include <chrono>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/time.h"
#include "quant/warehouse/codes.h"
#include "quant/warehouse/dates.h"

namespace quorvane::quant {

using namespace portfolio;

namespace {

constexpr const char* kDefaultAccountName = "模拟账户";
constexpr const char* kDefaultPortfolioName = "真实持仓账本";
constexpr double kMissingCash = -1.0;

std::string text_field(const Json& payload, std::string_view key) {
  return strip_unicode_space(text_or(member_or_null(payload, key), ""));
}

std::string cut_text_field(const Json& payload, std::string_view key, std::size_t max_chars) {
  return utf8_cut(text_field(payload, key), max_chars);
}

std::int64_t whole_field(const Json& payload, std::string_view key) {
  return whole_number(finite_number(member_or_null(payload, key), 0.0));
}

double price_field(const Json& payload, std::string_view key) {
  return round_half_even(finite_number(member_or_null(payload, key), 0.0), 4);
}

std::string trade_date_field(const Json& payload) {
  const Json& value = member_or_null(payload, "tradeDate");
  if (text_field(payload, "tradeDate").empty()) {
    return format_local(std::chrono::system_clock::now(), "%Y-%m-%d");
  }
  return warehouse::normalize_date(value);
}

void require(bool condition, const char* message) {
  if (!condition) throw Error(message);
}

}  // namespace

PaperAccountRequest read_paper_account_request(const Json& payload) {
  PaperAccountRequest request;
  request.name = cut_text_field(payload, "name", kMaxPortfolioNameChars);
  if (request.name.empty()) request.name = kDefaultAccountName;
  request.initial_cash = finite_number(member_or_null(payload, "initialCash"),
                                       kDefaultInitialCashYuan);
  require(request.initial_cash >= kMinInitialCashYuan && request.initial_cash <= kMaxInitialCashYuan,
          "初始资金需在1,000元至1万亿元之间");
  return request;
}

PaperOrderRequest read_paper_order_request(const Json& payload) {
  PaperOrderRequest request;
  request.account_id = text_field(payload, "accountId");
  request.code = warehouse::normalize_code(member_or_null(payload, "code"));
  request.name = member_or_null(payload, "name");
  const std::string side = utf8_lower(text_field(payload, "side"));
  require(side == "buy" || side == "sell", "模拟订单方向必须是买入或卖出");
  request.side = side == "buy" ? backtest::TradeSide::buy : backtest::TradeSide::sell;
  request.quantity = whole_field(payload, "quantity");
  require(request.quantity > 0 && request.quantity <= kMaxTradeShares,
          "模拟订单数量必须大于0且不超过10亿股");
  request.price = price_field(payload, "price");
  require(request.price > 0 && request.price <= kMaxTradePriceYuan,
          "模拟订单价格必须大于0且不超过1,000万元");
  request.trade_date = trade_date_field(payload);
  request.note = cut_text_field(payload, "note", kMaxNoteChars);
  require(request.side == backtest::TradeSide::sell || request.quantity % kBuyLotShares == 0,
          "A股买入数量需要是100股整数倍");
  return request;
}

HoldingEventRequest read_holding_event_request(const Json& payload) {
  HoldingEventRequest request;
  request.portfolio_id = text_field(payload, "portfolioId");
  request.portfolio_name = cut_text_field(payload, "portfolioName", kMaxPortfolioNameChars);
  if (request.portfolio_name.empty()) request.portfolio_name = kDefaultPortfolioName;
  request.code = warehouse::normalize_code(member_or_null(payload, "code"));
  request.name = member_or_null(payload, "name");
  const Json& given_type = member_or_null(payload, "eventType");
  const std::string type =
      utf8_lower(strip_unicode_space(text_or(truthy(given_type) ? given_type : member_or_null(payload, "type"), "")));
  const std::optional<HoldingEventType> found = holding_event_type_named(type);
  require(found.has_value(), "持仓事件类型不受支持");
  request.type = *found;
  request.quantity = whole_field(payload, "quantity");
  request.price = price_field(payload, "price");
  request.trade_date = trade_date_field(payload);
  request.note = cut_text_field(payload, "note", kMaxNoteChars);

  const bool needs_shares = request.type != HoldingEventType::dividend;
  const bool needs_price = request.type == HoldingEventType::buy ||
                           request.type == HoldingEventType::sell ||
                           request.type == HoldingEventType::opening;
  require(!needs_shares || request.quantity > 0, "持仓数量必须大于0");
  require(request.quantity <= kMaxTradeShares, "持仓数量不能超过10亿股");
  require(!needs_price || request.price > 0, "持仓价格必须大于0");
  require(request.price <= kMaxTradePriceYuan, "持仓价格不能超过1,000万元");
  return request;
}

double read_manual_cash(const Json& cash) {
  const double value = round_half_even(finite_number(cash, kMissingCash), 2);
  require(value >= 0, "现金余额不能小于0");
  require(value <= kMaxManualCashYuan, "现金余额不能超过1000亿元");
  return value;
}

std::string trimmed_id(const Json& id) { return strip_unicode_space(submitted_text(id)); }

std::string required_id(const Json& id, const char* message) {
  std::string trimmed = trimmed_id(id);
  require(!trimmed.empty(), message);
  return trimmed;
}

}  // namespace quorvane::quant
