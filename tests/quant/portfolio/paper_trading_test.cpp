#include <gtest/gtest.h>

#include "common/error.h"
#include "common/numbers.h"
#include "portfolio_fixture.h"
#include "quant/portfolio/paper_account_view.h"
#include "quant/portfolio/paper_trading.h"

namespace quorvane::quant::portfolio {
namespace {

class PaperTradingTest : public testing::PortfolioTest {
 protected:
  std::string create(const Json& payload = Json::object()) const {
    return create_paper_account(connection(), payload)["account"]["id"].get<std::string>();
  }

  Json order(const std::string& account, const std::string& side, const Json& quantity,
             double price, const std::string& date, const std::string& code = "600000",
             const std::string& name = "") const {
    return place_paper_order(connection(), Json{{"accountId", account}, {"code", code},
                                                {"name", name}, {"side", side},
                                                {"quantity", quantity}, {"price", price},
                                                {"tradeDate", date}});
  }

  // The message of the failure, or "" when the call succeeded.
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

TEST_F(PaperTradingTest, FeesAndAverageCostOfARoundTrip) {
  const std::string account = create();
  const Json bought = order(account, "buy", 100, 10.0, "2024-01-02")["account"];
  EXPECT_EQ(bought["cash"], 98994.99);  // 1,000 + fee 5.01
  EXPECT_EQ(bought["orders"][0]["fee"], 5.01);
  EXPECT_EQ(bought["positions"][0]["avgCost"], 10.0501);

  const Json sold = order(account, "sell", 100, 10.0, "2024-01-03")["account"];
  EXPECT_EQ(sold["orders"][0]["fee"], 6.01);
  EXPECT_EQ(sold["cash"], 99988.98);  // + 993.99
  EXPECT_TRUE(sold["positions"].empty());
  EXPECT_EQ(sold["orders"].size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM paper_positions"), 0);
}

// A NUL is a character like any other: stored and read back whole, never the end of the text.
TEST_F(PaperTradingTest, TextsWithANulAreStoredWhole) {
  const std::string name = std::string("账户") + '\0' + "二";
  const std::string note = std::string("止损") + '\0' + "后补";
  const std::string account = create(Json{{"name", name}});
  const Json answer = place_paper_order(connection(), Json{{"accountId", account}, {"code", "600000"},
                                                           {"side", "buy"}, {"quantity", 100},
                                                           {"price", 10.0}, {"note", note}});
  EXPECT_EQ(answer["account"]["name"], name);
  EXPECT_EQ(answer["account"]["orders"][0]["note"], note);
  EXPECT_EQ(count("SELECT length(CAST(note AS BLOB)) FROM paper_orders"), static_cast<long long>(note.size()));
}

TEST_F(PaperTradingTest, SharesBoughtOnTheTradeDateCannotBeSoldThatDay) {
  const std::string account = create();
  order(account, "buy", 300, 10.0, "2024-01-02");
  order(account, "buy", 200, 10.0, "2024-01-03");
  const std::string t1 = "可卖数量不足，A股模拟账户执行T+1限制";
  EXPECT_EQ(failure([&] { order(account, "sell", 301, 10.0, "2024-01-03"); }), t1);
  EXPECT_EQ(failure([&] { order(account, "sell", 100, 10.0, "2024-01-03", "600001"); }), t1);
  EXPECT_EQ(order(account, "sell", 500, 10.0, "2024-01-04")["account"]["positions"].size(), 0u);
}

TEST_F(PaperTradingTest, BuysComeInLotsWhileOddLotsMayBeSold) {
  const std::string account = create();
  EXPECT_EQ(failure([&] { order(account, "buy", 150, 10.0, "2024-01-02"); }),
            "A股买入数量需要是100股整数倍");
  order(account, "buy", 200, 10.0, "2024-01-02");
  const Json after = order(account, "sell", 50, 10.0, "2024-01-03")["account"];
  EXPECT_EQ(after["positions"][0]["quantity"], 150);
}

TEST_F(PaperTradingTest, OrderFieldsAreCheckedInOrderBeforeTheAccount) {
  const std::string account = create(Json{{"initialCash", 1000}});
  struct Case {
    Json patch;
    const char* message;
  };
  const Case cases[] = {
      {{{"code", "12345"}}, "股票代码格式不正确，请输入6位A股代码"},
      {{{"accountId", "missing"}, {"side", "hold"}}, "模拟订单方向必须是买入或卖出"},
      {{{"quantity", 0}}, "模拟订单数量必须大于0且不超过10亿股"},
      {{{"quantity", "1e30"}}, "模拟订单数量必须大于0且不超过10亿股"},
      {{{"quantity", 1000000100}}, "模拟订单数量必须大于0且不超过10亿股"},
      {{{"price", "abc"}}, "模拟订单价格必须大于0且不超过1,000万元"},
      {{{"price", 10000000.01}}, "模拟订单价格必须大于0且不超过1,000万元"},
      {{{"accountId", "missing"}}, "请选择有效的模拟账户"},
      {{{"quantity", 1000}}, "模拟账户现金不足"},
  };
  for (const Case& c : cases) {
    Json payload{{"accountId", account}, {"code", "sh600000"}, {"side", " BUY "},
                 {"quantity", 100},      {"price", "9.9"},     {"tradeDate", "20240102"}};
    payload.update(c.patch);
    SCOPED_TRACE(dump_json(payload));
    EXPECT_EQ(failure([&] { place_paper_order(connection(), payload); }), c.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM paper_orders"), 0);
  // The valid payload itself fills: 990 + 5.01 from 1,000.
  Json valid{{"accountId", account}, {"code", "sh600000"}, {"side", " BUY "},
             {"quantity", "100.9"},  {"price", "9.9"},     {"tradeDate", "20240102"}};
  const Json filled = place_paper_order(connection(), valid)["account"];
  EXPECT_EQ(filled["cash"], 4.99);
  EXPECT_EQ(filled["orders"][0]["tradeDate"], "2024-01-02");
}

TEST_F(PaperTradingTest, CashAndSharesStayWithinTheirBounds) {
  const std::string account = create(Json{{"initialCash", 1e12}});
  order(account, "buy", 1000000000, 0.01, "2024-01-02");
  // A sale that would lift the cash past ten trillion yuan is refused and changes nothing.
  EXPECT_EQ(failure([&] { order(account, "sell", 1000000000, 10000000.0, "2024-01-03"); }),
            "模拟账户现金超出上限");
  EXPECT_EQ(count("SELECT COUNT(*) FROM paper_orders"), 1);
  connection().exec("UPDATE paper_positions SET quantity = 9223372036854775807");
  EXPECT_EQ(failure([&] { order(account, "buy", 100, 1.0, "2024-01-03"); }), "持仓数量超出上限");
}

TEST_F(PaperTradingTest, AccountCreationRules) {
  EXPECT_EQ(failure([&] { create(Json{{"initialCash", 999.99}}); }),
            "初始资金需在1,000元至1万亿元之间");
  EXPECT_EQ(failure([&] { create(Json{{"initialCash", 1e12 + 1}}); }),
            "初始资金需在1,000元至1万亿元之间");
  const Json view = create_paper_account(connection(), Json{{"name", "  "}})["account"];
  EXPECT_EQ(view["name"], "模拟账户");
  EXPECT_EQ(view["initialCash"], 100000.0);
  EXPECT_EQ(view["valuationStatus"], "verified");
  EXPECT_FALSE(view["valuationComplete"]);
  EXPECT_EQ(view["unrealizedPnl"], nullptr);
}

TEST_F(PaperTradingTest, ValuationAuditsMissingAndStalePrices) {
  const std::string account = create();
  order(account, "buy", 100, 10.0, "2024-01-02", "600000");
  order(account, "buy", 100, 20.0, "2024-01-02", "600001");
  Json view = paper_account_detail(connection(), Json(account));
  EXPECT_EQ(view["valuationStatus"], "missing");
  EXPECT_EQ(view["unpricedCost"], 3010.03);  // 1,005.01 + 2,005.02
  const Json& unpriced = view["positions"][0];
  EXPECT_EQ(unpriced["priceSourceLabel"], "缺少本地日K");
  EXPECT_EQ(unpriced["marketValue"], nullptr);
  EXPECT_EQ(unpriced["unrealizedPnlPct"], nullptr);

  // 600000 priced today; 600001 priced at a close ten days older than the market's latest bar.
  store_bar("600000", "2024-03-11", 11.0);
  store_bar("600001", "2024-03-01", 19.0, "平安银行", "");
  view = paper_account_detail(connection(), Json(account));
  EXPECT_EQ(view["valuationStatus"], "stale");
  EXPECT_FALSE(view["valuationComplete"]);
  EXPECT_EQ(view["marketValue"], 3000.0);
  EXPECT_EQ(view["totalEquity"], 99989.97);  // 96,989.97 cash
  EXPECT_EQ(view["unrealizedPnl"], -10.03);
  EXPECT_EQ(view["priceStaleCount"], 1);
  const Json& stale = view["positions"][1];
  EXPECT_EQ(stale["lastPrice"], 19.0);
  EXPECT_EQ(stale["priceStatus"], "stale");
  EXPECT_EQ(stale["priceLagDays"], 10);
  EXPECT_EQ(stale["priceSourceLabel"], "本地日K收盘");

  // One whole position view, ids and clocks aside.
  Json priced = view["positions"][0];
  priced["technicalRisk"] = Json::object();
  EXPECT_EQ(dump_json(priced),
            R"({"code":"600000","name":"浦发银行","recordedName":"600000",)"
            R"("nameSource":"local_daily_bars","quantity":100,"avgCost":10.0501,"lastPrice":11.0,)"
            R"("marketValue":1100.0,"unrealizedPnl":94.99,"unrealizedPnlPct":9.45,)"
            R"("technicalRisk":{},"priceDate":"2024-03-11","priceSource":"local_daily_bars_qfq",)"
            R"("priceSourceLabel":"本地日K收盘 · eastmoney","priceStatus":"verified",)"
            R"("priceReliable":true,"priceVerified":true,"priceStale":false,"priceLagDays":0,)"
            R"("priceReferenceDate":"2024-03-11","priceImportedAt":"2024-06-01T09:00:00",)"
            R"("priceAdjustment":"qfq","dataName":"浦发银行","dataSource":"eastmoney"})");

  store_bar("600001", "2024-03-11", 19.0);
  EXPECT_TRUE(paper_account_detail(connection(), Json(account))["valuationComplete"]);
  EXPECT_THROW(paper_account_detail(connection(), Json("pa_missing")), Error);
}

TEST_F(PaperTradingTest, PlaceholderNamesTakeTheLocalStockName) {
  store_bar("600000", "2024-01-02", 10.0, "浦发银行");
  const std::string account = create();
  for (const char* submitted : {"", "600000", " 000-1 ", "My bank"}) {
    order(account, "buy", 100, 10.0, "2024-01-02", "600000", submitted);
  }
  db::Statement names =
      connection().prepare("SELECT name FROM paper_orders ORDER BY rowid");
  std::vector<std::string> recorded;
  while (names.step()) recorded.push_back(names.text(0));
  EXPECT_EQ(recorded, (std::vector<std::string>{"浦发银行", "浦发银行", "浦发银行", "My bank"}));
}

TEST_F(PaperTradingTest, DeletingAPositionReplaysTheOtherOrders) {
  const std::string account = create();
  order(account, "buy", 100, 10.0, "2024-01-02", "600000");
  order(account, "buy", 200, 5.0, "2024-01-02", "600001");
  order(account, "sell", 50, 11.0, "2024-01-03", "600000");
  order(account, "buy", 100, 12.0, "2024-01-03", "600000");

  const Json answer =
      delete_paper_position(connection(), Json(" " + account + " "), Json("600000.SH"));
  EXPECT_EQ(answer["code"], "600000");
  const Json& view = answer["account"];
  EXPECT_EQ(view["cash"], 98994.99);  // 100,000 - (1,000 + 5.01)
  ASSERT_EQ(view["positions"].size(), 1u);
  EXPECT_EQ(view["positions"][0]["avgCost"], round_half_even(1005.01 / 200, 4));
  EXPECT_EQ(count("SELECT COUNT(*) FROM paper_orders WHERE code = '600000'"), 0);

  // Sold out: the row is gone, so the ledger of that code cannot be deleted; its orders stay.
  order(account, "sell", 200, 5.0, "2024-01-04", "600001");
  EXPECT_EQ(failure([&] { delete_paper_position(connection(), Json(account), Json("600001")); }),
            "paper position not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM paper_orders"), 2);
}

TEST_F(PaperTradingTest, DeletedAccountsAreShownButTakeNoChanges) {
  const std::string account = create();
  const std::string kept = create();
  order(account, "buy", 100, 10.0, "2024-01-02");
  EXPECT_EQ(delete_paper_account(connection(), Json(account))["accountId"], account);
  EXPECT_EQ(count("SELECT COUNT(*) FROM paper_positions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM paper_orders"), 1);

  const Json listed = paper_accounts(connection());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], kept);
  EXPECT_EQ(paper_account_detail(connection(), Json(account))["status"], "deleted");
  EXPECT_EQ(failure([&] { order(account, "buy", 100, 10.0, "2024-01-03"); }),
            "请选择有效的模拟账户");
  EXPECT_EQ(failure([&] { delete_paper_position(connection(), Json(account), Json("600000")); }),
            "paper account not found");
  EXPECT_EQ(failure([&] { delete_paper_account(connection(), Json(account)); }),
            "paper account not found");
  EXPECT_EQ(failure([&] { delete_paper_account(connection(), Json("  ")); }),
            "paper account id is required");
}

}  // namespace
}  // namespace quorvane::quant::portfolio
