// A warehouse over a fresh database in a temporary folder, and bar rows to feed it.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/paths.h"
#include "quant/db/schema.h"
#include "support/temp_dir.h"

namespace quorvane::quant::warehouse {

// count weekdays from start (YYYY-MM-DD) on.
inline std::vector<std::string> weekdays(const std::string& start, int count) {
  using namespace std::chrono;
  sys_days day{year_month_day{year(std::stoi(start.substr(0, 4))),
                              month(static_cast<unsigned>(std::stoi(start.substr(5, 2)))),
                              std::chrono::day(static_cast<unsigned>(std::stoi(start.substr(8, 2))))}};
  std::vector<std::string> dates;
  for (; static_cast<int>(dates.size()) < count; day += days(1)) {
    if (weekday(day).iso_encoding() <= 5) {
      const year_month_day ymd(day);
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
      dates.push_back(text);
    }
  }
  return dates;
}

// A plausible submitted bar.
inline Json bar_row(const std::string& date, double close = 10.0) {
  return Json{{"date", date},       {"open", close},      {"high", close + 0.5},
              {"low", close - 0.5}, {"close", close},     {"volume", 1000.0},
              {"amount", 10000.0},  {"changePct", 0.5},   {"turnover", 1.0}};
}

inline Json bar_rows(const std::vector<std::string>& dates, double close = 10.0) {
  Json rows = Json::array();
  for (const std::string& date : dates) {
    rows.push_back(bar_row(date, close));
  }
  return rows;
}

class WarehouseTest : public ::testing::Test {
 protected:
  WarehouseTest() { db::init_schema(connection()); }

  db::Connection connection() const { return db::Connection::open(paths_.database); }

  long long count(const std::string& sql) const {
    db::Statement select = connection().prepare(sql);
    select.step();
    return select.integer(0);
  }

  // Takes in rows written straight into daily_bars, as opening a file without the stock summary
  // does.
  void summarize_foreign_rows() const {
    connection().exec("DROP TABLE stock_summary");
    db::init_schema(connection());
  }

  std::size_t backup_files() const {
    if (!std::filesystem::exists(paths_.backups)) {
      return 0;
    }
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(paths_.backups),
                                                  std::filesystem::directory_iterator()));
  }

  testing::TempDir folder_;
  db::QuantPaths paths_ = db::QuantPaths::under(folder_.path() / "quant");
};

}  // namespace quorvane::quant::warehouse
