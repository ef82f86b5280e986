/*
 * Follows a market snapshot from raw input to the day file and back. The first tests cover the
 * pure steps: finding the date key, normalising the document, compacting it into a history entry
 * and deciding whether a late save is stale. The fixture tests then run these steps through saves
 * into a temporary directory, with one JSON file per trade date holding the latest snapshot and a
 * history of five-minute buckets. Listing, stock lookup, loading and deleting work on those same
 * files. The clock is an argument of the saves, so a test moves time forward by passing a later
 * value.
 */
#include "stores/market_snapshot.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/error.h"
#include "stores/market_snapshot_store.h"
#include "store_test_support.h"

namespace quorvane::stores {
namespace {

using testing::kJune12;
using testing::local_time;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(SnapshotDateKey, FirstEightDigitsElseToday) {
  // The digits are gathered across separators and the first eight are used. 2024-6-1 yields only
  // six, so it falls back to the day of the clock, as does a path without digits.
  const std::pair<Json, std::string> cases[] = {
      {"2024-06-11", "20240611"}, {"20240611093000", "20240611"}, {20240611, "20240611"},
      {"2024-6-1", "20240612"},   {"", "20240612"},               {nullptr, "20240612"},
      {"../../etc/passwd", "20240612"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(snapshot_date_key(value, kJune12), expected);
}

TEST(NormalizeMarketSnapshot, BuildsTheWholeDocument) {
  // Wrongly typed sections become empty ones and list entries that fail their checks are dropped.
  // The alert with only a rank goes because it has nothing to show as text, while the others take
  // their text from the name. A missing label comes from the level, or else from a fixed word.
  const Json input = parse_json(R"({
    "date": "2024-06-11", "summary": {"sectorTop": [1]}, "sectors": [{"n": 1}], "concepts": "x",
    "limitUps": [{"code": "000001"}], "limitUpMeta": [1], "extra": true,
    "watchList": [{"type": "concept", "code": "BK1", "name": "AI"}, {"type": "x", "code": "1", "name": "n"}],
    "intradaySnapshots": [{"t": 1}, 2],
    "alerts": [{"level": "强", "type": "industry", "code": " BK1 ", "name": "银行", "rank": "3.9",
                "flow": 1.005, "change": "2.675"},
               {"rank": 1},
               {"name": "券商", "label": "", "type": "sector"}]
  })");
  const Json expected = parse_json(R"({
    "schemaVersion": 1, "savedAt": "2024-06-12T10:01:30", "tradeDate": "20240611",
    "summary": {"sectorTop": [1]}, "sectors": [{"n": 1}], "concepts": [], "limitUps": [{"code": "000001"}],
    "previousLimitUps": [], "limitUpMeta": {}, "previousLimitUpMeta": {},
    "watchList": [{"type": "concept", "code": "BK1", "name": "AI"}],
    "intradaySnapshots": [{"t": 1}], "sourceHealth": {},
    "alerts": [
      {"level": "强", "label": "强", "type": "", "code": "BK1", "name": "银行", "rank": 3, "rankDelta": 0,
       "flow": 1.0, "flowDelta": 0.0, "change": 2.67, "reason": "", "text": "银行"},
      {"level": "", "label": "异动", "type": "sector", "code": "", "name": "券商", "rank": 0, "rankDelta": 0,
       "flow": 0.0, "flowDelta": 0.0, "change": 0.0, "reason": "", "text": "券商"}]
  })");
  // Text comparison pins key order and number form, such as 3 for a rank of 3.9 but 1.0 for a
  // flow. The inputs 1.005 and 2.675 become 1.0 and 2.67 because their nearest doubles lie just
  // below the halfway point.
  EXPECT_EQ(dump_json(normalize_market_snapshot(input, kJune12)), dump_json(expected));
}

TEST(NormalizeMarketSnapshot, CapsArraysAndAlerts) {
  Json many = Json::array();
  Json alerts = Json::array();
  for (int i = 0; i < 300; ++i) {
    many.push_back(i);
    // An alert with a text and no name is enough to be kept, so the cap is what reduces 300 alerts
    // to 20.
    alerts.push_back(Json{{"text", "a" + std::to_string(i)}});
  }
  Json snapshot = normalize_market_snapshot(
      Json{{"sectors", many}, {"concepts", many}, {"limitUps", many}, {"previousLimitUps", many}, {"alerts", alerts}},
      kJune12);
  EXPECT_EQ(snapshot["sectors"].size(), 120u);
  EXPECT_EQ(snapshot["concepts"].size(), 120u);
  EXPECT_EQ(snapshot["limitUps"].size(), 260u);
  EXPECT_EQ(snapshot["previousLimitUps"].size(), 180u);
  EXPECT_EQ(snapshot["alerts"].size(), 20u);
  EXPECT_EQ(compact_market_snapshot_history(snapshot, kJune12)["alerts"].size(), 5u);
}

TEST(CompactHistory, BucketComesFromTheClockAndSummaryIsCut) {
  Json snapshot = normalize_market_snapshot(
      parse_json(R"({"savedAt": "2024-06-12T09:00:00", "tradeDate": "20240612",
                     "summary": {"sectorTop": [1, 2, 3, 4, 5, 6], "limitUpTotal": 50, "limitUpFirst": null}})"),
      kJune12);
  // The clock reads 14:59:59, which rounds down to the 14:55 bucket, while savedAt keeps its own
  // 09:00. The six top sectors are cut to five. An explicit null stays null, but an absent count
  // becomes 0.
  EXPECT_EQ(dump_json(compact_market_snapshot_history(snapshot, local_time(2024, 6, 12, 14, 59, 59))),
            R"({"bucket":"2024-06-12T14:55","savedAt":"2024-06-12T09:00:00","tradeDate":"20240612",)"
            R"("sectorTop":[1,2,3,4,5],"conceptTop":[],"limitUpTotal":50,"limitUpFirst":null,)"
            R"("limitUpConsecutive":0,"hotLimitUpBoards":[],"alerts":[]})");
}

TEST(StaleDayGuard, SkipsOnlyALaterRunResendingAPastDay) {
  // A save is skipped only if the stored file has a non-empty latest, the trade date is before
  // today and savedAt falls on another day than the trade date. Each later row of the table
  // changes one of these conditions.
  const Json with_latest = {{"latest", {{"tradeDate", "20240611"}}}};
  struct Case {
    Json existing;
    std::string trade_date;
    std::string saved_at;
    bool skip;
  };
  const Case cases[] = {
      {with_latest, "20240611", "2024-06-12T10:00:00", true},
      {with_latest, "20240611", "2024-06-11T15:00:00", false},  // saved on that day
      {with_latest, "20240612", "2024-06-12T10:00:00", false},  // today
      {Json(), "20240611", "2024-06-12T10:00:00", false},       // no file yet
      {{{"latest", Json::object()}}, "20240611", "2024-06-12T10:00:00", false},
  };
  for (const Case& c : cases) {
    Json snapshot = {{"tradeDate", c.trade_date}, {"savedAt", c.saved_at}};
    EXPECT_EQ(should_skip_stale_market_snapshot(c.existing, snapshot, std::nullopt, kJune12), c.skip)
        << c.trade_date << " " << c.saved_at;
  }
  // The trade date and stored file match the first row, which is skipped, but passing 20240611 as
  // the optional key, equal to the trade date, lets the save through.
  EXPECT_FALSE(should_skip_stale_market_snapshot(with_latest, {{"tradeDate", "20240611"}, {"savedAt", "2024-06-12"}},
                                                 std::string("20240611"), kJune12));
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory. The helper day() composes the expected path independently of the store, which lets
// the tests check where a save really went.
class SnapshotStoreTest : public ::testing::Test {
 protected:
  SnapshotSave save(const std::string& json, SystemTime now) {
    return save_market_snapshot(dir_.path(), json, now);
  }
  fs::path day(const std::string& key) const { return dir_ / (key + ".json"); }
  TempDir dir_;
};

TEST_F(SnapshotStoreTest, WritesTheDayFileInPrettyLayout) {
  SnapshotSave result = save(R"({"tradeDate": "2024-06-12", "sectors": [1]})", kJune12);
  EXPECT_FALSE(result.skipped);
  EXPECT_EQ(result.path, day("20240612"));
  EXPECT_EQ(result.history, 1u);
  // On the first save createdAt and updatedAt are the same, and the history holds just the
  // compacted form of the snapshot that the call returned.
  Json expected = {{"schemaVersion", 1},
                   {"tradeDate", "20240612"},
                   {"createdAt", "2024-06-12T10:01:30"},
                   {"updatedAt", "2024-06-12T10:01:30"},
                   {"latest", result.snapshot},
                   {"history", Json::array({compact_market_snapshot_history(result.snapshot, kJune12)})}};
  EXPECT_EQ(read_text(result.path), dump_json(expected, {.pretty = true}));
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().extension(), ".json");  // no temporary left behind
  }
}

TEST_F(SnapshotStoreTest, HistoryKeepsOneEntryPerFiveMinuteBucket) {
  // Both times, 10:01 and 10:04:59, round down to 10:00, so the second save replaces the history
  // entry. It moves updatedAt but must carry createdAt over from the existing file. The save at
  // 10:05 opens a second bucket.
  save(R"({"tradeDate": "20240612", "summary": {"limitUpTotal": 1}})", local_time(2024, 6, 12, 10, 1));
  save(R"({"tradeDate": "20240612", "summary": {"limitUpTotal": 2}})", local_time(2024, 6, 12, 10, 4, 59));
  Json file = parse_json(read_text(day("20240612")));
  ASSERT_EQ(file["history"].size(), 1u);
  EXPECT_EQ(file["history"][0]["limitUpTotal"], 2);
  EXPECT_EQ(file["createdAt"], "2024-06-12T10:01:00");
  EXPECT_EQ(file["updatedAt"], "2024-06-12T10:04:59");

  EXPECT_EQ(save(R"({"tradeDate": "20240612"})", local_time(2024, 6, 12, 10, 5)).history, 2u);
}

TEST_F(SnapshotStoreTest, NinetySeventhBucketDropsTheOldest) {
  SystemTime start = local_time(2024, 6, 12, 9, 0);
  // The last save comes 96 times 5 minutes, or 8 hours, after 09:00, which is the 17:00 bucket.
  // With room for 96 entries, only the 09:00 one falls out.
  for (int i = 0; i < 97; ++i) save(R"({"tradeDate": "20240612"})", start + std::chrono::minutes(5 * i));
  Json history = parse_json(read_text(day("20240612")))["history"];
  ASSERT_EQ(history.size(), 96u);
  EXPECT_EQ(history.front()["bucket"], "2024-06-12T09:05");
  EXPECT_EQ(history.back()["bucket"], "2024-06-12T17:00");
}

TEST_F(SnapshotStoreTest, ConcurrentSavesOfOneDayKeepEveryBucket) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while the threads run. A save
    // reads the day file, adds its bucket and writes the file again, so overlapping saves must not
    // work from the same old history, or buckets would be lost.
    threads.emplace_back([this, i] {
      save(R"({"tradeDate": "20240612"})", local_time(2024, 6, 12, 9, 0) + std::chrono::minutes(5 * i));
    });
  }
  // Joining must come before the read, and also before the fixture goes away, because the threads
  // use it through this.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(parse_json(read_text(day("20240612")))["history"].size(), static_cast<std::size_t>(kThreads));
}

TEST_F(SnapshotStoreTest, StaleOverwriteOfAPastDayIsSkipped) {
  save(R"({"tradeDate": "20240611"})", local_time(2024, 6, 11, 15, 0));
  const std::string before = read_text(day("20240611"));

  // The run on 12 June resends 11 June with a savedAt of 12 June, so the file stays as it is and
  // history reports the entry already there.
  SnapshotSave skipped = save(R"({"tradeDate": "20240611", "savedAt": "2024-06-12T09:30:00"})", kJune12);
  EXPECT_TRUE(skipped.skipped);
  EXPECT_EQ(skipped.history, 1u);
  EXPECT_EQ(read_text(day("20240611")), before);

  // A savedAt on the trade date itself makes the same resend acceptable. The history grows to two
  // because the bucket comes from the clock, 10:00 on 12 June, and not from savedAt.
  SnapshotSave written = save(R"({"tradeDate": "20240611", "savedAt": "2024-06-11T15:30:00"})", kJune12);
  EXPECT_FALSE(written.skipped);
  EXPECT_EQ(written.history, 2u);
}

TEST_F(SnapshotStoreTest, PastDayWithoutFileAndUndatedSnapshotsAreWritten) {
  // The savedAt is a later day here too, but with no file for 10 June there is nothing to protect
  // and the snapshot is written.
  EXPECT_FALSE(save(R"({"tradeDate": "20240610", "savedAt": "2024-06-12T09:00:00"})", kJune12).skipped);
  EXPECT_TRUE(fs::exists(day("20240610")));
  EXPECT_EQ(save("", kJune12).path, day("20240612"));
}

TEST_F(SnapshotStoreTest, UnreadableExistingFileStartsANewHistory) {
  // Text that does not parse is treated like an absent file, so createdAt starts again from the
  // clock.
  write_text(day("20240612"), "{broken");
  EXPECT_EQ(save(R"({"tradeDate": "20240612"})", kJune12).history, 1u);
  EXPECT_EQ(parse_json(read_text(day("20240612")))["createdAt"], "2024-06-12T10:01:30");
}

TEST_F(SnapshotStoreTest, MalformedHistoryFailsAndKeepsTheFile) {
  // The JSON is valid but the history contains a number where an entry belongs. The save throws
  // before writing, so the existing content is not replaced.
  write_text(day("20240612"), R"({"history": [{"bucket": "x"}, 5]})");
  EXPECT_THROW(save(R"({"tradeDate": "20240612"})", kJune12), Error);
  EXPECT_EQ(read_text(day("20240612")), R"({"history": [{"bucket": "x"}, 5]})");
}

TEST_F(SnapshotStoreTest, OversizedTextIsRefused) {
  std::string text = R"({"x":")" + std::string(kMaxMarketSnapshotBytes, 'a') + R"("})";
  EXPECT_THROW(save(text, kJune12), Error);
  EXPECT_FALSE(fs::exists(day("20240612")));
}

TEST_F(SnapshotStoreTest, ListsTheNewest260AndLeavesOutBrokenFiles) {
  for (int i = 0; i < 300; ++i) {
    // The keys are consecutive numbers up to 20230400 rather than calendar dates; the listing
    // orders them by key without rejecting impossible days.
    std::string key = std::to_string(20230101 + i);
    write_text(day(key), R"({"tradeDate": ")" + key + R"(", "updatedAt": "u", "latest": {"sectors": [1, 2]}})");
  }
  // This key would sort first, yet the list still has 260 entries, so a broken file does not use
  // up a place.
  write_text(day("20991231"), "not json");
  write_text(dir_ / "notes.txt", "ignored");

  Json list = list_market_snapshots(dir_.path());
  ASSERT_EQ(list["snapshots"].size(), 260u);
  EXPECT_EQ(list["snapshots"][0]["date"], "20230400");
  EXPECT_EQ(list["snapshots"][259]["date"], "20230141");
  // The total covers the listed files only: 260 times 74 bytes, not the 300 that exist.
  EXPECT_EQ(list["totalSize"], 260 * list["snapshots"][0]["size"].get<std::uintmax_t>());
  EXPECT_EQ(dump_json(list["snapshots"][0]),
            R"({"date":"20230400","updatedAt":"u","size":74,"sectorCount":2,"conceptCount":0,)"
            R"("limitUpCount":0,"historyCount":0,"sectorTop":[],"conceptTop":[],"hotLimitUpBoards":[]})");
}

TEST_F(SnapshotStoreTest, FindsAStocksLimitUpsNewestDayFirst) {
  // The stored code has a market prefix and still matches the six-digit key. The time given as
  // text comes back as a number, a missing boardCount becomes 1, nine tags are cut to eight and
  // six boards to five.
  write_text(day("20240610"), R"({"tradeDate": "20240610", "latest": {"savedAt": "s10",
      "summary": {"hotLimitUpBoards": [1, 2, 3, 4, 5, 6]},
      "limitUps": [{"code": "SZ000001", "name": "平安银行", "industry": "银行", "firstBoardTime": "93000",
                    "sealFund": 0, "turnover": 1.5, "tags": [1, 2, 3, 4, 5, 6, 7, 8, 9], "reason": "金融"}]}})");
  write_text(day("20240611"), R"({"latest": {"limitUps": [{"code": "600519"}]}})");
  // With no tradeDate in the file the record's date comes from the file name, and with no savedAt
  // in latest it falls back to updatedAt. The bare number in limitUps is passed over.
  write_text(day("20240612"), R"({"updatedAt": "u12", "latest": {"limitUps": [5, {"code": "000001", "boardCount": 3}]}})");
  // A day file that is not an object is skipped without failing the search.
  write_text(day("20240613"), "[1]");

  Json found = find_stock_history(dir_.path(), "sz000001");
  EXPECT_EQ(found["code"], "000001");
  ASSERT_EQ(found["records"].size(), 2u);
  EXPECT_EQ(found["records"][0]["date"], "20240612");
  EXPECT_EQ(found["records"][0]["boardCount"], 3);
  EXPECT_EQ(found["records"][0]["savedAt"], "u12");
  EXPECT_EQ(dump_json(found["records"][1]),
            R"({"date":"20240610","savedAt":"s10","name":"平安银行","code":"000001","industry":"银行",)"
            R"("boardCount":1,"firstBoardTime":93000,"lastBoardTime":0,"brokenCount":0,"sealFund":0,)"
            R"("turnover":1.5,"officialReason":"","industryReason":"","companyReason":"","reason":"金融",)"
            R"("tags":[1,2,3,4,5,6,7,8],"hotLimitUpBoards":[1,2,3,4,5]})");

  try {
    find_stock_history(dir_.path(), "12345");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "invalid stock code");
  }
}

TEST_F(SnapshotStoreTest, LoadAndDeleteUseTheDateKey) {
  try {
    // An empty date means today for a load, and the message names the file that was looked for.
    load_market_snapshot(dir_.path(), "", kJune12);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "snapshot not found: 20240612.json");
  }
  save(R"({"tradeDate": "20240612"})", kJune12);
  SnapshotLoad load = load_market_snapshot(dir_.path(), "2024-06-12", kJune12);
  EXPECT_EQ(load.path, day("20240612"));
  EXPECT_EQ(load.data, parse_json(read_text(day("20240612"))));

  fs::resize_file(day("20240612"), kMaxMarketSnapshotBytes + 1);
  EXPECT_THROW(load_market_snapshot(dir_.path(), "20240612", kJune12), Error);

  // Seven digits are too few for a key, and a delete takes no clock to fall back on, so it throws.
  EXPECT_THROW(delete_market_snapshot(dir_.path(), "2024-6-12"), Error);  // never today's by default
  EXPECT_TRUE(fs::exists(day("20240612")));
  // The file is still over the size cap at this point, so deleting does not depend on being able
  // to load it. Repeating the delete for an absent file is accepted.
  SnapshotDelete removed = delete_market_snapshot(dir_.path(), "2024-06-12");
  EXPECT_EQ(removed.path, day("20240612"));
  EXPECT_EQ(removed.date_key, "20240612");
  EXPECT_FALSE(fs::exists(day("20240612")));
  EXPECT_NO_THROW(delete_market_snapshot(dir_.path(), "20240612"));
}

TEST_F(SnapshotStoreTest, ASnapshotTooDeepToReadBackIsRefusedAndTheDayKeepsItsHistory) {
  // The day file holds the summary two levels down (file, latest).
  const auto with_summary_depth = [](int levels) {
    return R"({"tradeDate": "20240612", "summary": {"x": )" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}}";
  };
  save(R"({"tradeDate": "20240612"})", kJune12);
  const std::string before = read_text(day("20240612"));

  // Two enclosing levels plus a summary of the limit minus 1 make one level too many for the day
  // file, although the submitted text, with one enclosing level, only just reaches the limit. One
  // level less fits exactly.
  EXPECT_THROW(save(with_summary_depth(kMaxJsonNestingDepth - 1), kJune12 + std::chrono::minutes(5)), Error);
  EXPECT_EQ(read_text(day("20240612")), before);

  EXPECT_EQ(save(with_summary_depth(kMaxJsonNestingDepth - 2), kJune12 + std::chrono::minutes(5)).history, 2u);
  // A listing leaves out files it cannot read, so finding the day here shows that the deepest
  // accepted summary can be read back.
  const Json listed = list_market_snapshots(dir_.path())["snapshots"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["historyCount"], 2);
}

}  // namespace
}  // namespace quorvane::stores
