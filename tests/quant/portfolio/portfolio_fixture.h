// A fresh quant database in a temporary folder, with helpers to store daily bars and read rows,
// and the portfolio operations as the service runs them: the request read first, then the module.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/paths.h"
#include "quant/db/schema.h"
#include "quant/db/transaction.h"
#include "quant/portfolio/manual_holdings.h"
#include "quant/portfolio/paper_account_view.h"
#include "quant/portfolio/paper_trading.h"
#include "quant/service/portfolio_requests.h"
#include "quant/warehouse/codes.h"
#include "support/temp_dir.h"

namespace quorvane::quant::portfolio::testing {

// count consecutive calendar days from 2024-01-01 on (2024-01-01 .. 2024-12-31 at most).
inline std::vector<std::string> days(int count, int first_day_of_year = 1) {
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<std::string> out;
  int month = 0;
  int day = first_day_of_year;
  while (day > kMonthDays[month]) day -= kMonthDays[month++];
  for (int i = 0; i < count; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-%02d-%02d", month + 1, day);
    out.push_back(text);
    if (++day > kMonthDays[month]) {
      day = 1;
      ++month;
    }
  }
  return out;
}

class PortfolioTest : public ::testing::Test {
 protected:
  PortfolioTest() : connection_(db::Connection::open(paths_.database)) {
    db::init_schema(connection_);
  }

  const db::Connection& connection() const { return connection_; }

  static Json create_paper_account(const db::Connection& connection, const Json& payload) {
    return portfolio::create_paper_account(connection, read_paper_account_request(payload));
  }
  static Json place_paper_order(const db::Connection& connection, const Json& payload) {
    return portfolio::place_paper_order(connection, read_paper_order_request(payload));
  }
  static Json delete_paper_account(const db::Connection& connection, const Json& id) {
    return portfolio::delete_paper_account(connection, required_id(id, kPaperAccountIdRequired));
  }
  static Json delete_paper_position(const db::Connection& connection, const Json& id,
                                    const Json& code) {
    const std::string clean_code = warehouse::normalize_code(code);
    return portfolio::delete_paper_position(connection, required_id(id, kPaperAccountIdRequired),
                                            clean_code);
  }
  static Json paper_account_detail(const db::Connection& connection, const Json& id) {
    return portfolio::paper_account_detail(connection, trimmed_id(id));
  }
  static Json record_manual_holding_event(const db::Connection& connection, const Json& payload) {
    return portfolio::record_manual_holding_event(connection, read_holding_event_request(payload));
  }
  static Json update_manual_portfolio_cash(const db::Connection& connection,
                                           const std::filesystem::path& db_path, const Json& id,
                                           const Json& cash) {
    const std::string clean_id = required_id(id, kPortfolioIdRequired);
    return portfolio::update_manual_portfolio_cash(connection, db_path, clean_id,
                                                   read_manual_cash(cash));
  }
  static Json delete_manual_position(const db::Connection& connection, const Json& id,
                                     const Json& code) {
    const std::string clean_code = warehouse::normalize_code(code);
    return portfolio::delete_manual_position(connection, required_id(id, kPortfolioIdRequired),
                                             clean_code);
  }
  static Json delete_manual_portfolio(const db::Connection& connection, const Json& id) {
    return portfolio::delete_manual_portfolio(connection, required_id(id, kPortfolioIdRequired));
  }

  // One qfq bar; high and low 0.5 around the close unless given.
  void store_bar(const std::string& code, const std::string& date, double close,
                 const std::string& name = "浦发银行", const std::string& source = "eastmoney",
                 double volume = 1000.0) const {
    connection_
        .prepare(
            "INSERT OR REPLACE INTO daily_bars VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0.5, "
            "1.0, ?10, 'qfq', '2024-06-01T09:00:00')")
        .bind_all(code, date, name, close, close + 0.5, close - 0.5, close, volume,
                  volume * close, source)
        .run();
  }

  void store_bars(const std::string& code, const std::vector<std::string>& dates,
                  const std::vector<double>& closes) const {
    db::Transaction unit(connection_);
    for (std::size_t i = 0; i < dates.size(); ++i) store_bar(code, dates[i], closes[i]);
    unit.commit();
  }

  long long count(const std::string& sql) const {
    db::Statement select = connection_.prepare(sql);
    select.step();
    return select.integer(0);
  }

  quorvane::testing::TempDir folder_;
  db::QuantPaths paths_ = db::QuantPaths::under(folder_.path() / "quant");
  db::Connection connection_;
};

}  // namespace quorvane::quant::portfolio::testing
