/*
 * Runs imports and deletions of daily bars against a SQLite warehouse and reads the stored rows,
 * dataset records and backup files back. An import cleans its rows, replaces the days it overlaps,
 * publishes a dataset version and returns a summary with a quality report. A backup is made when
 * rows already exist for the stock and adjustment. Batches come in as a parsed list, as JSON text
 * or as typed stocks, and the tests feed the same batch to two databases to show that the ways
 * agree. Failure cases check that a broken import leaves the tables untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "common/error.h"
#include "quant/warehouse/bar_column_store.h"
#include "quant/warehouse/bar_import.h"
#include "quant/warehouse/bar_store.h"
#include "quant/warehouse/dataset.h"
#include "quant/warehouse/warehouse_fixture.h"

namespace quorvane::quant::warehouse {
namespace {

// Runs the call and gives the text of its Error. A call that does not throw gives an empty string,
// so a comparison with an expected message fails then as well.
std::string error_of(auto&& call) {
  try {
    call();
    return "";
  } catch (const Error& error) {
    return error.what();
  }
}

using BarImportTest = WarehouseTest;

TEST_F(BarImportTest, SingleImportStoresCleanBarsAndPublishesItsSummary) {
  // 42 rows are submitted in the end. One is a duplicate and one has no open price, which leaves
  // the 40 weekdays to store.
  Json rows = bar_rows(weekdays("2024-01-01", 40));
  rows.push_back(bar_row("2024-01-02", 11.0));  // duplicate, the later row wins
  rows.push_back(Json{{"date", "2024-01-03"}, {"close", 1.0}});  // no open: invalid
  // The arguments are untidy on purpose: the market prefix, the blanks around the name and the
  // capitals of the adjustment must all be gone from the result, and the empty source becomes
  // "desktop".
  const Json result = import_daily_bars(connection(), paths_, "SH600000", " 浦发银行 ", rows, "", "HFQ");

  EXPECT_EQ(result["code"], "600000");
  EXPECT_EQ(result["name"], "浦发银行");
  EXPECT_EQ(result["importedRows"], 40);
  EXPECT_EQ(result["invalidRows"], 1);
  EXPECT_EQ(result["duplicateRows"], 1);
  EXPECT_TRUE(result["backup"].is_null());
  const Json& quality = result["quality"];
  // The keys are compared as a list, so their order in the report matters as well as their
  // presence.
  std::vector<std::string> keys;
  for (const auto& item : quality.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "code", "name", "source", "adjustment", "backup", "importedRows",
                      "invalidRows", "duplicateRows", "weekdayGapCount",
                      "possibleMissingTradingDays", "coveragePct", "calendarMode",
                      "expectedTradingDays", "missingTradingDays", "startDate", "endDate",
                      "passed"}));
  EXPECT_EQ(quality["source"], "desktop");
  EXPECT_EQ(quality["adjustment"], "hfq");
  EXPECT_EQ(quality["calendarMode"], "local_market");
  // The 40 stored weekdays follow one another without a hole, so coverage is full. The report
  // still does not pass, because coverage and dropped rows are judged separately.
  EXPECT_EQ(quality["coveragePct"], 100.0);
  EXPECT_EQ(quality["passed"], false);  // an invalid row was dropped

  // Both date forms are accepted, and the end date belongs to the range: the 2nd and the 3rd of
  // January give two bars.
  const auto bars = load_bars(connection(), "600000", "2024-01-02", "20240103", "hfq");
  ASSERT_EQ(bars.size(), 2u);
  // 11.0 is the close of the row appended last, which shows that it replaced the earlier one for
  // that date.
  EXPECT_EQ(bars[0].close, 11.0);
  EXPECT_EQ(bars[0].name, "浦发银行");
  EXPECT_EQ(bars[0].source, "desktop");
  // Without an adjustment the lookup reads qfq, so bars stored as hfq stay out of sight.
  EXPECT_TRUE(load_bars(connection(), "600000").empty());  // nothing under qfq
  EXPECT_EQ(latest_dataset_version(connection()), result["datasetVersion"]);
  EXPECT_EQ(count("SELECT row_count FROM datasets"), 40);
}

TEST_F(BarImportTest, BackupIsTakenOnlyWhenTheAdjustmentAlreadyHasRows) {
  const Json rows = bar_rows(weekdays("2024-01-01", 5));
  // Neither of these two imports finds rows of its own adjustment. The hfq import is not backed up
  // although qfq rows of the same stock are there.
  EXPECT_TRUE(import_daily_bars(connection(), paths_, "600000", "", rows, "", "qfq")["backup"].is_null());
  EXPECT_TRUE(import_daily_bars(connection(), paths_, "600000", "", rows, "", "hfq")["backup"].is_null());
  EXPECT_EQ(backup_files(), 0u);
  // The third import is the first to meet existing qfq rows, so exactly one backup file appears,
  // with code and adjustment in its reason.
  const Json again = import_daily_bars(connection(), paths_, "600000", "", rows, "", "qfq");
  EXPECT_EQ(again["backup"]["reason"], "import-600000-qfq");
  EXPECT_EQ(again["quality"]["backup"], again["backup"]);
  EXPECT_EQ(backup_files(), 1u);
}

TEST_F(BarImportTest, ReimportReplacesOverlappingDaysAndKeepsOlderOnes) {
  const auto dates = weekdays("2024-01-01", 10);
  import_daily_bars(connection(), paths_, "600000", "旧名", bar_rows(dates, 10.0), "a", "qfq");
  // Only the last five of the ten dates are sent again. Index 4 is the last untouched day and
  // index 5 the first replaced one.
  import_daily_bars(connection(), paths_, "600000", "新名", bar_rows({dates.begin() + 5, dates.end()}, 12.0),
                    "b", "qfq");
  const auto bars = load_bars(connection(), "600000");
  ASSERT_EQ(bars.size(), 10u);
  EXPECT_EQ(bars[4].close, 10.0);
  // Name and source are kept on each row, so after a renaming import one stock can hold both
  // names.
  EXPECT_EQ(bars[4].name, "旧名");
  EXPECT_EQ(bars[5].close, 12.0);
  EXPECT_EQ(bars[5].source, "b");
}

TEST_F(BarImportTest, SingleImportFailuresWriteNothing) {
  // The code has five digits and the list is empty. The message is about the code, so the code is
  // checked before the rows.
  EXPECT_EQ(error_of([&] { import_daily_bars(connection(), paths_, "60000", "", Json::array(), "", ""); }),
            "股票代码格式不正确，请输入6位A股代码");
  EXPECT_EQ(error_of([&] { import_daily_bars(connection(), paths_, "600000", "", Json::array(), "", ""); }),
            "no valid daily bars");
  // A string that contains a list is not parsed: this entry point wants the array itself.
  EXPECT_EQ(error_of([&] { import_daily_bars(connection(), paths_, "600000", "", "[]", "", ""); }),
            "bars must be a list");
  // None of the failed calls may publish a dataset version.
  EXPECT_EQ(count("SELECT COUNT(*) FROM datasets"), 0);
}

TEST_F(BarImportTest, FailureInsideTheUnitLeavesTheDatabaseAsItWas) {
  const Json rows = bar_rows(weekdays("2024-01-01", 5));
  import_daily_bars(connection(), paths_, "600000", "", rows, "", "qfq");
  // The trigger breaks the import at the point where it publishes. ABORT undoes only the statement
  // that failed, so the bars written before it disappear only if the import rolls back its whole
  // transaction.
  connection().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON datasets BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  EXPECT_EQ(error_of([&] {
              import_daily_bars(connection(), paths_, "600000", "", bar_rows(weekdays("2024-01-01", 8), 12.0),
                                "", "qfq");
            }),
            "disk says no");
  // Five rows instead of eight, and no close of 12.0, mean that neither the new days nor the
  // replaced ones survived.
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars WHERE close = 12.0"), 0);
  // A backup is a separate file, so rolling back the database does not remove it.
  EXPECT_EQ(backup_files(), 1u);  // the copy stays
}

// Builds one well-formed batch entry. Its rows go under "bars", the key that is looked for before
// "rows".
Json item(const std::string& code, const Json& rows) {
  return Json{{"code", code}, {"name", "股" + code}, {"bars", rows}};
}

TEST_F(BarImportTest, BatchGradesAgainstItsOwnCalendarAndListsItemErrors) {
  const auto dates = weekdays("2024-01-01", 40);
  std::vector<std::string> missing_one = dates;
  // The second stock lacks one day that the first one has. That gives 39 of 40 days, or a coverage
  // of 97.5.
  missing_one.erase(missing_one.begin() + 10);
  // Two of the five entries are usable, with 40 and 39 rows, hence 79. The number, the malformed
  // code and the empty list fail one by one without stopping the rest.
  const Json items = Json::array(
      {item("600000", bar_rows(dates)), 42,
       Json{{"code", "000001"}, {"rows", bar_rows(missing_one)}},  // "rows" when no "bars"
       item("bad", bar_rows(dates)), item("600001", Json::array())});
  const Json result = import_many_daily_bars(connection(), paths_, items, "", "");

  EXPECT_EQ(result["importedStocks"], 2);
  EXPECT_EQ(result["failedStocks"], 3);
  EXPECT_EQ(result["importedRows"], 79);
  // Errors keep the order of the items. An entry that is not an object has no code to report, so
  // its code stays empty.
  EXPECT_EQ(dump_json(result["errors"]),
            R"([{"code":"","error":"invalid batch item"},)"
            R"({"code":"bad","error":"股票代码格式不正确，请输入6位A股代码"},)"
            R"({"code":"600001","error":"no valid daily bars"}])");
  const Json& quality = result["quality"];
  EXPECT_EQ(quality["mode"], "batch");
  // The days of the whole batch form the calendar, so a day held by one stock counts as missing
  // for another that lacks it.
  EXPECT_EQ(quality["calendarMode"], "local_import_batch");
  EXPECT_EQ(quality["weekdayGapCount"], 1);
  EXPECT_EQ(quality["possibleMissingTradingDays"], 1);
  EXPECT_EQ(quality["passed"], false);
  // This item was sent without a name, so its code stands in for it.
  EXPECT_EQ(dump_json(quality["stocks"][1]),
            R"({"code":"000001","name":"000001","rows":39,"startDate":"2024-01-01",)"
            R"("endDate":"2024-02-23","invalidRows":0,"duplicateRows":0,)"
            R"("qualityStatus":"warning","weekdayGapCount":1,"possibleMissingTradingDays":1,)"
            R"("coveragePct":97.5,"calendarMode":"local_import_batch"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars"), 79);
}

TEST_F(BarImportTest, BatchTakesTheFirst200ItemsAndBacksUpWhenAnyStockHasRows) {
  const Json rows = bar_rows(weekdays("2024-01-01", 3));
  Json items = Json::array();
  // Codes run from 600000 to 600249. Only the first 200 are taken, so 600199 is the last one
  // stored, which the second import relies on.
  for (int i = 0; i < 250; ++i) {
    items.push_back(item(std::to_string(600000 + i), rows));
  }
  const Json first = import_many_daily_bars(connection(), paths_, items, "", "");
  EXPECT_EQ(first["importedStocks"], 200);
  EXPECT_TRUE(first["backup"].is_null());
  EXPECT_EQ(count("SELECT COUNT(DISTINCT code) FROM daily_bars"), 200);

  // 600199 has rows and 688001 has none: a single stock with rows is enough for a backup. The
  // number in the reason is 2, so it counts both stocks and not only the one being replaced.
  const Json second = import_many_daily_bars(connection(), paths_, Json::array({item("600199", rows), item("688001", rows)}), "", "");
  EXPECT_EQ(second["backup"]["reason"], "batch-import-2-qfq");

  // When no item can be used, the batch fails as a whole with one message instead of returning a
  // list of item errors.
  EXPECT_EQ(error_of([&] { import_many_daily_bars(connection(), paths_, Json::array({1, "x"}), "", ""); }),
            "没有可导入的有效日K数据");
  EXPECT_EQ(error_of([&] { import_many_daily_bars(connection(), paths_, Json::object(), "", ""); }),
            "batch items must be a list");
}

TEST_F(BarImportTest, DeleteRemovesOneAdjustmentAndAlwaysPublishes) {
  const Json rows = bar_rows(weekdays("2024-01-01", 4));
  import_daily_bars(connection(), paths_, "600000", "", rows, "", "qfq");
  import_daily_bars(connection(), paths_, "600000", "", rows, "", "hfq");

  // The code may carry its market prefix here too. Only the four qfq rows go, and the four hfq
  // rows of the same stock remain.
  const Json removed = delete_stock_bars(connection(), paths_, "sh600000", "qfq");
  EXPECT_EQ(removed["removedRows"], 4);
  EXPECT_EQ(removed["backup"]["reason"], "delete-600000-qfq");
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars WHERE adjustment = 'hfq'"), 4);

  // Nothing is stored for this stock, so there is nothing to back up, yet a dataset record is
  // still published. The empty adjustment is recorded as qfq.
  const Json nothing = delete_stock_bars(connection(), paths_, "000001", "");
  EXPECT_EQ(nothing["removedRows"], 0);
  EXPECT_TRUE(nothing["backup"].is_null());
  EXPECT_EQ(backup_files(), 1u);
  // The highest rowid is the record inserted last, so this reads what the second deletion
  // published.
  db::Statement latest = connection().prepare(
      "SELECT status, quality_json FROM datasets ORDER BY rowid DESC LIMIT 1");
  ASSERT_TRUE(latest.step());
  EXPECT_EQ(latest.text(0), "warning");
  EXPECT_EQ(latest.text(1),
            R"({"code":"000001","adjustment":"qfq","removedRows":0,"backup":null,)"
            R"("passed":false,"operation":"delete_stock_bars"})");
}

// Every stored row of a warehouse as text, in key order.
std::string stored_rows(const db::Connection& connection) {
  db::Statement select = connection.prepare(
      "SELECT code, date, name, open, high, low, close, volume, amount, change_pct, turnover, "
      "source, adjustment FROM daily_bars ORDER BY code, date, adjustment");
  std::string rows;
  while (select.step()) rows += dump_json(select.row_json()) + "\n";
  return rows;
}

// Gives the definition SQLite has stored for the date index, or an empty string when the index
// does not exist.
std::string index_sql(const db::Connection& connection) {
  db::Statement select = connection.prepare(
      "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'idx_daily_bars_date'");
  return select.step() ? select.text(0) : "";
}

// SQLite keeps the wording of the CREATE statement, so an index that is created anew must use this
// same text to match.
constexpr const char* kDateIndexSql = "CREATE INDEX idx_daily_bars_date ON daily_bars(date)";

TEST_F(BarImportTest, BatchTextImportsExactlyAsTheParsedList) {
  // Of these rows one breaks the price rules and one repeats the first date, so five of the seven
  // are stored.
  Json bad_rows = bar_rows(weekdays("2024-01-01", 6), 8.0);
  bad_rows[2]["low"] = 99.0;    // OHLC logical error
  bad_rows.push_back(bad_rows[0]);  // duplicate date
  // The batch mixes two items that fail with a stock listed twice. The second 600000 entry
  // overlaps the first on five days, so both ways must also agree on which entry wins.
  const Json items = Json::array({item("600000", bar_rows(weekdays("2024-01-01", 30))),
                                  7,
                                  item("bogus", bar_rows(weekdays("2024-01-01", 3))),
                                  item("sz000001", bad_rows),
                                  item("600000", bar_rows(weekdays("2024-01-15", 5), 11.0))});
  const Json from_list = import_many_daily_bars(connection(), paths_, items, "web", "hfq");
  testing::TempDir other;
  const auto text_paths = db::QuantPaths::under(other.path() / "quant");
  // The second database starts from the bare schema, so both imports begin with empty tables. A
  // temporary connection stays open until the end of its full expression, which covers the whole
  // call.
  db::init_schema(db::Connection::open(text_paths.database));
  const Json from_text = import_many_daily_bars_text(db::Connection::open(text_paths.database), text_paths, dump_json(items), "web", "hfq");

  // Only the quality reports are compared as text, since each import publishes a dataset version
  // of its own.
  EXPECT_EQ(dump_json(from_text["quality"]), dump_json(from_list["quality"]));
  EXPECT_EQ(from_text["errors"].size(), 2u);
  EXPECT_EQ(stored_rows(db::Connection::open(text_paths.database)), stored_rows(connection()));

  // Replacing stored rows: the copy, taken at the end of the unit, holds the state before it.
  const std::string before = stored_rows(db::Connection::open(text_paths.database));
  // 600000 already has hfq rows and 600001 is new, so a backup is due. Three closes change to
  // 20.0, which would show in a copy taken too late.
  const Json again = import_many_daily_bars_text(db::Connection::open(text_paths.database), text_paths, dump_json(Json::array({item("600000", bar_rows(weekdays("2024-01-01", 3), 20.0)),
                                         item("600001", bar_rows(weekdays("2024-01-01", 3)))})),
      "web", "hfq");
  EXPECT_EQ(again["backup"]["reason"], "batch-import-2-hfq");
  // The backup is a complete database that can be opened by itself. It is opened read-only so that
  // looking at it cannot change it.
  EXPECT_EQ(stored_rows(db::Connection::open_read_only(again["backup"]["path"].get<std::string>())),
            before);
}

// A typed stock and the batch item it stands for.
struct TypedCase {
  StockBars stock;
  Json item;
};

// Builds the same stock twice, as typed bars and as a JSON item, so that both import paths get
// equal input. The rows are built before the bars are moved into the stock.
TypedCase typed(const std::string& code, const std::string& name, std::vector<DailyBar> bars) {
  Json rows = Json::array();
  for (const DailyBar& bar : bars) {
    // JSON has no NaN or infinity, so such values are written as null in the item.
    auto number = [](double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); };
    rows.push_back(Json{{"date", bar.date}, {"open", number(bar.open)}, {"high", number(bar.high)},
                        {"low", number(bar.low)}, {"close", number(bar.close)},
                        {"volume", number(bar.volume)}, {"amount", number(bar.amount)},
                        {"change_pct", number(bar.change_pct)}, {"turnover", number(bar.turnover)}});
  }
  return {{code, name, std::move(bars)}, Json{{"code", code}, {"name", name}, {"bars", rows}}};
}

// Makes bars that pass the price rules, with high and low half a yuan either side of the close.
// The change has six decimals, so both paths must treat the extra digits alike.
std::vector<DailyBar> daily_bars(const std::vector<std::string>& dates, double close) {
  std::vector<DailyBar> bars;
  for (const std::string& date : dates) {
    bars.push_back({date, close, close + 0.5, close - 0.5, close, 1000.0, 10000.0, 0.123456, 1.0});
  }
  return bars;
}

TEST_F(BarImportTest, TypedStocksImportExactlyAsTheItemsTheyStandFor) {
  // Nine bars in the end: indexes 1, 3 and 5 are invalid and the last repeats the first date.
  // Index 2 names the same day as before in another form, and index 4 stays with no volume, so
  // five bars are stored.
  std::vector<DailyBar> odd = daily_bars(weekdays("2024-01-01", 8), 8.0);
  odd[1].low = 99.0;                       // OHLC logical error
  odd[2].date = "20240103";                // another date form
  odd[3].date = "2024-13-01";              // no such day
  odd[4].volume = std::nan("");            // read as 0
  odd[5].high = -std::numeric_limits<double>::infinity();  // read as 0: non-positive
  odd.push_back(odd[0]);                   // the same date again
  // The malformed code and the stock whose only bar has no readable date account for the two
  // errors expected below. The last case replaces five days of the first one and gives them
  // another name.
  const std::vector<TypedCase> cases = {
      typed("600000", "浦发银行", daily_bars(weekdays("2024-01-01", 30), 10.0)),
      typed("bogus", "", daily_bars(weekdays("2024-01-01", 3), 10.0)),
      typed("sz000001", "", odd),
      typed("000002", "无效", {{"x"}}),
      typed("600000", " 新名 ", daily_bars(weekdays("2024-01-15", 5), 11.0))};
  std::vector<StockBars> stocks;
  Json items = Json::array();
  for (const TypedCase& c : cases) {
    stocks.push_back(c.stock);
    items.push_back(c.item);
  }
  const Json from_items = import_many_daily_bars(connection(), paths_, items, "csv", "none");
  testing::TempDir other;
  const auto typed_paths = db::QuantPaths::under(other.path() / "quant");
  db::init_schema(db::Connection::open(typed_paths.database));
  const Json from_stocks = import_many_stock_bars(db::Connection::open(typed_paths.database),
                                                  typed_paths, stocks, "csv", "none");

  EXPECT_EQ(dump_json(from_stocks["quality"]), dump_json(from_items["quality"]));
  EXPECT_EQ(from_stocks["errors"].size(), 2u);
  EXPECT_EQ(stored_rows(db::Connection::open(typed_paths.database)), stored_rows(connection()));
}

TEST_F(BarImportTest, LargeBatchRebuildsTheDateIndexAndAFailedTextChangesNothing) {
  // Ten stocks with 2100 days each make the 21000 rows that are counted further down.
  Json items = Json::array();
  for (int i = 0; i < 10; ++i) {
    items.push_back(item(std::to_string(600000 + i), bar_rows(weekdays("2010-01-01", 2100))));
  }
  import_many_daily_bars_text(connection(), paths_, dump_json(items), "", "");  // 21,000 rows into none
  EXPECT_EQ(index_sql(connection()), kDateIndexSql);
  // SQLite answers with the single row "ok" when it finds no damage. The check also compares index
  // entries with the table.
  db::Statement check = connection().prepare("PRAGMA integrity_check");
  check.step();
  EXPECT_EQ(check.text(0), "ok");
  // INDEXED BY makes the query fail if this index cannot be used, so the count has to come through
  // the index and shows that it covers the rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM daily_bars INDEXED BY idx_daily_bars_date "
                  "WHERE date >= '2010-01-01'"),
            21000);

  const std::string before = stored_rows(connection());
  const long long versions = count("SELECT COUNT(*) FROM datasets");
  // All closes change, so even one row written and not rolled back would make the comparison with
  // the earlier state fail.
  for (Json& each : items) each["bars"] = bar_rows(weekdays("2010-01-01", 2100), 12.0);
  std::string text = dump_json(items);
  // Goes in just before the closing bracket, so the text is valid JSON up to its very end.
  text.insert(text.size() - 1, ", {\"code\": }");  // fails after every stock is written
  std::string parse_error;
  try {
    // Parsing the whole text at once supplies the expected message, so the importer has to report
    // a syntax error in the same words.
    parse_json(text);
  } catch (const Error& error) {
    parse_error = error.what();
  }
  EXPECT_EQ(error_of([&] { import_many_daily_bars_text(connection(), paths_, text, "", ""); }), parse_error);
  EXPECT_EQ(stored_rows(connection()), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM datasets"), versions);
  // The stocks do have rows, but this import copies the database at the end of its unit, which the
  // broken text never reaches.
  EXPECT_EQ(backup_files(), 0u);
  EXPECT_EQ(index_sql(connection()), kDateIndexSql);
  // The text parses, but none of its entries can be used, so it fails with the same message as the
  // parsed list.
  EXPECT_EQ(error_of([&] { import_many_daily_bars_text(connection(), paths_, "[1, [], {}]", "", ""); }),
            "没有可导入的有效日K数据");
}

TEST_F(BarImportTest, ReadsBackCalendarAndVersions) {
  // With no dataset published yet, a fixed text is returned instead of an error.
  EXPECT_EQ(latest_dataset_version(connection()), "local-sqlite-empty");
  import_daily_bars(connection(), paths_, "600000", "", bar_rows({"2024-01-02", "2024-01-04"}), "", "qfq");
  import_daily_bars(connection(), paths_, "000001", "", bar_rows({"2024-01-03", "2024-01-04"}), "", "qfq");
  import_daily_bars(connection(), paths_, "000002", "", bar_rows({"2024-01-05"}), "", "hfq");
  // The calendar joins the dates of all stocks under qfq, sorted and without repeats. January 5 is
  // missing because only an hfq row has it.
  EXPECT_EQ(trading_calendar(connection()),
            (std::vector<std::string>{"2024-01-02", "2024-01-03", "2024-01-04"}));
  // An unknown adjustment is treated as qfq here.
  EXPECT_EQ(trading_calendar(connection(), "bogus"), trading_calendar(connection(), "qfq"));
  EXPECT_THROW(load_bars(connection(), "600000", "2024-13-01"), Error);
  EXPECT_TRUE(std::regex_match(latest_dataset_version(connection()),
                               std::regex(R"(cn-daily-local-\d{8}-\d{6}-[0-9a-f]{6})")));

  // Versions published within the same second: the later one is the newest.
  connection().exec(
      "INSERT INTO datasets VALUES ('z-first', '2999-01-01T00:00:00', 'passed', 0, 0, '', '', '{}');"
      "INSERT INTO datasets VALUES ('a-second', '2999-01-01T00:00:00', 'passed', 0, 0, '', '', "
      "'not json');");
  // Both records share a creation time later than that of the real imports. Sorting by id would
  // put z-first on top, so this shows that insertion order breaks the tie.
  EXPECT_EQ(latest_dataset_version(connection()), "a-second");
  // Stored quality text that is not JSON is read as an empty object, so one bad record does not
  // block the lookup.
  EXPECT_EQ(dump_json(latest_dataset_record(connection())),
            R"({"id":"a-second","createdAt":"2999-01-01T00:00:00","status":"passed",)"
            R"("rowCount":0,"stockCount":0,"startDate":"","endDate":"","quality":{}})");
}

}  // namespace
}  // namespace quorvane::quant::warehouse
