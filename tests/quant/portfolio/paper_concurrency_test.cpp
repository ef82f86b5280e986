#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "common/error.h"
#include "portfolio_fixture.h"
#include "quant/portfolio/paper_trading.h"

namespace quorvane::quant::portfolio {
namespace {

constexpr int kThreads = 4;
constexpr int kOrdersPerThread = 10;

class PaperConcurrencyTest : public testing::PortfolioTest {
 protected:
  // Every thread places kOrdersPerThread orders at once through its own connection; returns
  // how many filled. Any failure other than the expected refusal fails the test.
  int place_concurrently(const Json& payload, const std::string& refusal) const {
    std::atomic<int> filled{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        const db::Connection own = db::Connection::open(paths_.database);
        start.arrive_and_wait();
        for (int i = 0; i < kOrdersPerThread; ++i) {
          try {
            place_paper_order(own, payload);
            ++filled;
          } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), refusal);
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    return filled;
  }

  double cash(const std::string& account) const {
    db::Statement select = connection().prepare("SELECT cash FROM paper_accounts WHERE id = ?1");
    select.bind_all(account);
    select.step();
    return select.real(0);
  }
};

TEST_F(PaperConcurrencyTest, ConcurrentOrdersNeitherOverspendNorOversell) {
  const std::string account =
      create_paper_account(connection(), Json{{"initialCash", 20000}})["account"]["id"];
  const Json buy{{"accountId", account}, {"code", "600000"}, {"side", "buy"},
                 {"quantity", 100},      {"price", 10.0},    {"tradeDate", "2024-01-02"}};
  // Each buy costs 1,005.01: the cash pays for 19 of the 40.
  EXPECT_EQ(place_concurrently(buy, "模拟账户现金不足"), 19);
  double expected = 20000.0;
  for (int i = 0; i < 19; ++i) expected -= 1000.0 + 5.01;
  EXPECT_EQ(cash(account), expected);
  EXPECT_EQ(count("SELECT quantity FROM paper_positions"), 1900);

  Json sell = buy;
  sell["side"] = "sell";
  sell["tradeDate"] = "2024-01-03";
  // The 1,900 shares cover 19 sells of 100; each returns 1,000 - 6.01.
  EXPECT_EQ(place_concurrently(sell, "可卖数量不足，A股模拟账户执行T+1限制"), 19);
  for (int i = 0; i < 19; ++i) expected += 1000.0 - 6.01;
  EXPECT_EQ(cash(account), expected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM paper_positions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM paper_orders"), 38);
}

}  // namespace
}  // namespace quorvane::quant::portfolio
