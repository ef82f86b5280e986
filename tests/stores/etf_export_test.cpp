/*
 * Checks how ETF data is normalised, cached and stored per day, and how text exports get their
 * names and reach the disk. Normalisation and naming are tested as plain functions first, then
 * through the stores that write to a temporary directory. The fixed time kJune12 is passed in
 * wherever a date or time can end up in a document or file name, which makes the results
 * repeatable. Size limits are tested on both sides, when reading the cache and when writing an
 * export.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "stores/etf_store.h"
#include "stores/export_store.h"
#include "store_test_support.h"

namespace quorvane::stores {
namespace {

using testing::kJune12;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(NormalizeEtfSnapshot, BuildsTheDocumentAndItsWatchList) {
  // The empty tradeDate gives way to date. SH510300 repeats the code 510300 and is dropped, so the
  // first entry's name and market win. Codes of seven or five digits and the bare string are
  // dropped too, and the market sh1 is cut to sh.
  const Json input = parse_json(R"({
    "tradeDate": "", "date": "2024-06-11", "rows": [{"c": 1}], "summary": [1], "x": 1,
    "watchList": [{"code": "510300", "name": " 沪深300ETF ", "market": "sh1"}, {"code": "SH510300"},
                  {"code": "SZ159915", "name": 5}, {"code": "1234567"}, {"code": "51030"}, "bad"]
  })");
  EXPECT_EQ(dump_json(normalize_etf_snapshot(input, kJune12)),
            R"({"schemaVersion":1,"savedAt":"2024-06-12T10:01:30","tradeDate":"20240611","summary":{},)"
            R"("rows":[{"c":1}],"watchList":[{"code":"510300","name":" 沪深300ETF ","market":"sh"},)"
            R"({"code":"159915","name":"5","market":""}],"sourceHealth":{}})");

  Json many = Json::array();
  // The codes run from 510000 to 510349 without a repeat, so only the cap of 300 can shorten the
  // list, not the removal of duplicates.
  for (int i = 0; i < 350; ++i) many.push_back(Json{{"code", std::to_string(510000 + i)}});
  Json rows(Json::array());
  for (int i = 0; i < 2300; ++i) rows.push_back(i);
  Json capped = normalize_etf_snapshot(Json{{"watchList", many}, {"rows", rows}}, kJune12);
  EXPECT_EQ(capped["watchList"].size(), 300u);
  EXPECT_EQ(capped["rows"].size(), 2200u);
}

TEST(EtfStore, CacheRoundTripAndSnapshotsPerDay) {
  TempDir dir;
  const fs::path cache = dir / "etf" / "cache" / "etf_spot_latest.json";
  EXPECT_FALSE(load_etf_cache(cache).found);
  Json saved = save_etf_cache(cache, R"({"rows": [1, 2], "tradeDate": "20240612"})", kJune12);
  EXPECT_EQ(read_text(cache), dump_json(saved));
  write_text(cache, R"({"anything": true})");  // answered unchanged, not normalised again
  EXPECT_EQ(load_etf_cache(cache).data, Json({{"anything", true}}));

  const fs::path snapshots = dir / "etf" / "snapshots";
  // Without a trade date the day comes from the clock, so the next save targets the same file and
  // replaces its rows instead of adding to them.
  EtfSnapshotSave first = save_etf_snapshot(snapshots, Json{{"rows", {1}}}, kJune12);
  EXPECT_EQ(first.path, snapshots / "20240612.json");
  save_etf_snapshot(snapshots, Json{{"rows", {1, 2, 3}}}, kJune12);
  EXPECT_EQ(parse_json(read_text(first.path))["rows"].size(), 3u);

  // An absent cache is reported as not found, but an oversized one throws.
  fs::resize_file(cache, kMaxEtfCacheBytes + 1);
  EXPECT_THROW(load_etf_cache(cache), Error);
}

TEST(SanitizeExportFilename, KeepsOnlyASafeLastComponent) {
  // Only the part after the last slash, backslash or drive prefix counts. Forbidden characters
  // become one underscore each, and outer dots and spaces go. If nothing remains, the name is
  // built from the clock. The control-character case passes its length of 10 because the embedded
  // NUL would otherwise end the string.
  const std::pair<Json, std::string> cases[] = {
      {"", "Quorvane_导出_20240612_100130.txt"},
      {nullptr, "Quorvane_导出_20240612_100130.txt"},
      {"报告.csv", "报告.csv"},
      {"../a:b?.txt", "a_b_.txt"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\win.ini", "win.ini"},
      {"C:evil.txt", "evil.txt"},
      {"C:\\Users\\me\\r.csv", "r.csv"},
      {std::string("a\0b\x01|*.txt", 10), "a_b___.txt"},
      {"..", "Quorvane_导出_20240612_100130.txt"},
      {" . ", "Quorvane_导出_20240612_100130.txt"},
      {"...hidden...", "hidden"},
      {"dir/", "Quorvane_导出_20240612_100130.txt"},
      {std::string(300, 'x'), std::string(160, 'x')},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(sanitize_export_filename(name, kJune12), expected);
}

TEST(SanitizeExportFilename, LongNamesFitTheFileSystemKeepingTheExtension) {
  std::string stem;
  // The name has 154 characters, under the 160-character cap, but 454 bytes in UTF-8, so the byte
  // limit must act by itself. The expected ending shows that the cut falls between whole
  // characters of the stem.
  for (int i = 0; i < 150; ++i) stem += "界";
  std::string name = sanitize_export_filename(stem + ".csv", kJune12);
  EXPECT_LE(name.size(), kExportNameMaxBytes);
  EXPECT_TRUE(name.ends_with("界.csv"));
}

TEST(ExportStore, WritesTextAsGivenAndRenamesASecondSave) {
  TempDir dir;
  const fs::path folder = dir / "exports";
  ExportSave first = save_export_file(folder, "../../报告.csv", "a,b\r\n1,2\n", kJune12);
  EXPECT_EQ(first.path, folder / "报告.csv");
  // Nine bytes means that the CR LF and the lone LF are both written untranslated.
  EXPECT_EQ(first.bytes, 9u);
  EXPECT_EQ(read_text(first.path), "a,b\r\n1,2\n");

  // The name is taken, so the time 10:01:30 goes in before the extension and the first export
  // survives. The number is written as its text.
  ExportSave second = save_export_file(folder, "报告.csv", 12.5, kJune12);
  EXPECT_EQ(second.path, folder / "报告_100130.csv");
  EXPECT_EQ(read_text(second.path), "12.5");
  EXPECT_EQ(read_text(first.path), "a,b\r\n1,2\n");

  EXPECT_EQ(save_export_file(folder, "notes", nullptr, kJune12).path, folder / "notes");
  EXPECT_EQ(save_export_file(folder, "notes", "x", kJune12).path, folder / "notes_100130");
  // Two reports and two notes make four entries, so no temporary file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
}

TEST(ExportStore, OversizedContentWritesNothing) {
  TempDir dir;
  try {
    save_export_file(dir / "exports", "big.txt", std::string(kMaxExportBytes + 1, 'a'), kJune12);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "export file is too large");
  }
  EXPECT_FALSE(fs::exists(dir / "exports" / "big.txt"));
}

}  // namespace
}  // namespace quorvane::stores
