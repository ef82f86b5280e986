#include <gtest/gtest.h>

#include <filesystem>

#include "common/error.h"
#include "portfolio_fixture.h"
#include "quant/portfolio/manual_holdings.h"
#include "quant/portfolio/manual_portfolio_view.h"

namespace quorvane::quant::portfolio {
namespace {

class ManualHoldingsTest : public testing::PortfolioTest {
 protected:
  Json record(const std::string& type, const Json& quantity, const Json& price,
              const std::string& code = "600000", const std::string& portfolio = "") const {
    return record_manual_holding_event(
        connection(), Json{{"portfolioId", portfolio}, {"code", code}, {"eventType", type},
                           {"quantity", quantity},     {"price", price}, {"tradeDate", "2024-01-02"}});
  }

  // The position of code in the first portfolio, or null.
  Json position(const Json& answer, const std::string& code) const {
    for (const Json& p : answer["portfolios"][0]["positions"]) {
      if (p["code"] == code) return p;
    }
    return nullptr;
  }

  template <typename Call>
  static std::string failure(Call call) {
    try {
      call();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(ManualHoldingsTest, FirstEventCreatesThePortfolioWithUnknownCash) {
  store_bar("600000", "2024-01-02", 12.0);
  const Json answer = record("opening", 100, 10.0);
  EXPECT_EQ(answer["eventId"].get<std::string>().rfind("mhe_", 0), 0u);
  ASSERT_EQ(answer["portfolios"].size(), 1u);
  const Json& portfolio = answer["portfolios"][0];
  EXPECT_EQ(portfolio["name"], "真实持仓账本");
  EXPECT_EQ(portfolio["cash"], nullptr);
  EXPECT_FALSE(portfolio["cashKnown"]);
  EXPECT_EQ(portfolio["marketValue"], 1200.0);
  EXPECT_EQ(portfolio["totalEquity"], 1200.0);
  EXPECT_TRUE(portfolio["valuationComplete"]);
  EXPECT_EQ(portfolio["events"][0]["eventType"], "opening");
  // A second event without an id goes to the same (oldest) portfolio.
  EXPECT_EQ(record("buy", 100, 10.0)["portfolios"].size(), 1u);
}

TEST_F(ManualHoldingsTest, EventTypesMoveSharesAndAverageCost) {
  struct Step {
    const char* type;
    double quantity, price;
    long long shares;
    double avg_cost;  // 0 when the position row is gone
  };
  const Step steps[] = {
      {"opening", 500, 8.0, 500, 8.0},
      {"buy", 500, 10.0, 1000, 9.0},  // no fee added
      {"sell", 800, 12.0, 200, 9.0},
      {"bonus", 200, 0.0, 400, 4.5},
      {"adjustment", 100, -3.0, 500, 3.6},  // a negative price counts as 0
      {"dividend", 0, 0.0, 500, 3.6},
      {"sell", 500, 5.0, 0, 0.0},  // selling out deletes the row
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.type);
    const Json held = position(record(step.type, step.quantity, step.price), "600000");
    if (step.shares == 0) {
      EXPECT_EQ(held, nullptr);
      continue;
    }
    EXPECT_EQ(held["quantity"], step.shares);
    EXPECT_EQ(held["avgCost"], step.avg_cost);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM manual_holding_events"), 7);
  EXPECT_EQ(failure([&] { record("sell", 1, 5.0); }), "真实持仓账本可卖数量不足");
  // A dividend on a stock not held stores only the event.
  record("dividend", 0, 0.0, "600001");
  EXPECT_EQ(count("SELECT COUNT(*) FROM manual_positions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM manual_holding_events WHERE code = '600001'"), 1);
}

TEST_F(ManualHoldingsTest, EventFieldsAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    Json payload;
    const char* message;
  };
  const Case cases[] = {
      {{{"code", "600000"}, {"eventType", "split"}, {"quantity", 1}, {"price", 1}},
       "持仓事件类型不受支持"},
      {{{"code", "6000"}, {"type", "buy"}, {"quantity", 1}, {"price", 1}},
       "股票代码格式不正确，请输入6位A股代码"},
      {{{"code", "600000"}, {"type", "BUY"}, {"quantity", 0.9}, {"price", 1}}, "持仓数量必须大于0"},
      {{{"code", "600000"}, {"type", "bonus"}, {"quantity", 1e9 + 1}, {"price", 0}},
       "持仓数量不能超过10亿股"},
      {{{"code", "600000"}, {"type", "opening"}, {"quantity", 1}, {"price", 0.00004}},
       "持仓价格必须大于0"},
      {{{"code", "600000"}, {"type", "dividend"}, {"quantity", 0}, {"price", 1e7 + 1}},
       "持仓价格不能超过1,000万元"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dump_json(c.payload));
    EXPECT_EQ(failure([&] { record_manual_holding_event(connection(), c.payload); }), c.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM manual_portfolios"), 0);
}

TEST_F(ManualHoldingsTest, CashUpdateCopiesTheDatabaseFirst) {
  record("buy", 100, 10.0, "600000", "mine");
  EXPECT_EQ(failure([&] { update_manual_portfolio_cash(connection(), paths_.database, Json(" "), 5); }),
            "portfolio id is required");
  for (const Json& bad : {Json("abc"), Json(-0.01), Json(nullptr)}) {
    EXPECT_EQ(failure([&] { update_manual_portfolio_cash(connection(), paths_.database, Json("mine"), bad); }),
              "现金余额不能小于0");
  }
  EXPECT_EQ(failure([&] {
              update_manual_portfolio_cash(connection(), paths_.database, Json("mine"), 1e11 + 1);
            }),
            "现金余额不能超过1000亿元");
  EXPECT_FALSE(std::filesystem::exists(paths_.backups));

  // The copy comes before the lookup, so an unknown portfolio still leaves one.
  EXPECT_EQ(failure([&] { update_manual_portfolio_cash(connection(), paths_.database, Json("x"), 1); }),
            "manual portfolio not found");
  EXPECT_TRUE(std::filesystem::exists(paths_.backups));

  const Json answer = update_manual_portfolio_cash(connection(), paths_.database, Json("mine"), "0");
  EXPECT_EQ(answer["cash"], 0.0);
  EXPECT_EQ(answer["backup"]["reason"], "manual-cash-mine");
  EXPECT_TRUE(std::filesystem::exists(answer["backup"]["path"].get<std::string>()));
  const Json& portfolio = answer["portfolios"][0];
  EXPECT_TRUE(portfolio["cashKnown"]);
  EXPECT_EQ(portfolio["valuationStatus"], "missing");
  EXPECT_EQ(portfolio["unpricedCost"], 1000.0);

  store_bar("600000", "2024-01-02", 11.0);
  const Json priced =
      update_manual_portfolio_cash(connection(), paths_.database, Json("mine"), 2500.125);
  EXPECT_EQ(priced["cash"], 2500.12);  // the tie goes to the even cent
  EXPECT_EQ(priced["portfolios"][0]["totalEquity"], 3600.12);
}

TEST_F(ManualHoldingsTest, DeletingLedgersAndPortfolios) {
  record("buy", 100, 10.0, "600000", "mine");
  record("sell", 100, 10.0, "600000", "mine");  // only events remain for this code
  record("buy", 100, 10.0, "600001", "mine");
  EXPECT_EQ(failure([&] { delete_manual_position(connection(), Json("mine"), Json("000001")); }),
            "manual position not found");
  EXPECT_EQ(failure([&] { delete_manual_position(connection(), Json("nope"), Json("600000")); }),
            "manual portfolio not found");
  EXPECT_EQ(failure([&] { delete_manual_position(connection(), Json(""), Json("bad")); }),
            "股票代码格式不正确，请输入6位A股代码");

  const Json answer = delete_manual_position(connection(), Json("mine"), Json("600000"));
  EXPECT_EQ(answer["code"], "600000");
  EXPECT_EQ(answer["portfolios"][0]["events"].size(), 1u);

  EXPECT_EQ(delete_manual_portfolio(connection(), Json(" mine "))["portfolioId"], "mine");
  EXPECT_EQ(count("SELECT COUNT(*) FROM manual_holding_events"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM manual_positions"), 0);
  EXPECT_EQ(failure([&] { delete_manual_portfolio(connection(), Json("mine")); }),
            "manual portfolio not found");
}

TEST_F(ManualHoldingsTest, PositionsStayWithinTheShareBound) {
  record("buy", 100, 10.0, "600000", "mine");
  for (const char* stored : {"1000000000000", "9223372036854775807"}) {
    connection().exec(std::string("UPDATE manual_positions SET quantity = ") + stored);
    EXPECT_EQ(failure([&] { record("bonus", 1, 0.0, "600000", "mine"); }), "持仓数量超出上限");
  }
  // A damaged row below zero holds nothing: a buy starts afresh.
  connection().exec("UPDATE manual_positions SET quantity = -5");
  const Json held = position(record("buy", 100, 12.0, "600000", "mine"), "600000");
  EXPECT_EQ(held["quantity"], 100);
  EXPECT_EQ(held["avgCost"], 12.0);
}

TEST_F(ManualHoldingsTest, ListingShowsTheTwentyOldestPortfolios) {
  for (int i = 0; i < 21; ++i) {
    record("dividend", 0, 0.0, "600000", "p" + std::to_string(100 + i));
  }
  const Json listed = manual_portfolios(connection());
  ASSERT_EQ(listed.size(), 20u);
  EXPECT_EQ(listed.front()["id"], "p100");
  EXPECT_EQ(listed.back()["id"], "p119");
  EXPECT_EQ(listed.front()["updatedAt"], listed.front()["createdAt"]);
}

}  // namespace
}  // namespace quorvane::quant::portfolio
