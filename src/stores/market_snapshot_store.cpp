#include "stores/market_snapshot_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/log.h"
#include "stores/market_snapshot.h"
#include "stores/store_files.h"
#include "stores/value_rules.h"

namespace quorvane::stores {

namespace {

constexpr std::size_t kDateKeyDigits = 8;
constexpr std::size_t kSummaryTopCap = 5;
constexpr std::size_t kStockTagsCap = 8;

fs::path day_file(const fs::path& folder, const std::string& date_key) {
  return folder / (date_key + ".json");
}

// The day file when it exists, is within the cap, parses and is an object; else null. A read
// failure is logged as "<failure>: <path> -> <reason>".
Json readable_day_file(const fs::path& path, std::string_view failure) {
  std::optional<std::uintmax_t> size = regular_file_size(path);
  if (!size || *size > kMaxMarketSnapshotBytes) return Json();
  try {
    Json content = read_json_file(path);
    return content.is_object() ? content : Json();
  } catch (const std::exception& e) {
    log::warning(std::string(failure) + ": " + path.string() + " -> " + e.what());
    return Json();
  }
}

Json grown_history(const Json& existing, Json entry) {
  Json history = member_or_null(existing, "history").is_array() ? member_or_null(existing, "history") : Json::array();
  if (!history.empty()) {
    const Json& last = history.back();
    if (!last.is_object()) throw Error("snapshot history entry is not an object");
    if (member_or_null(last, "bucket") == entry["bucket"]) history.erase(history.end() - 1);
  }
  history.push_back(std::move(entry));
  if (history.size() > kMaxMarketSnapshotHistory) {
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kMaxMarketSnapshotHistory));
  }
  return history;
}

Json day_file_document(const Json& existing, const std::string& date_key, Json snapshot,
                       Json history, SystemTime now) {
  std::string now_text = local_iso_seconds(now);
  const Json& created = member_or_null(existing, "createdAt");
  return Json{{"schemaVersion", 1},
              {"tradeDate", date_key},
              {"createdAt", truthy(created) ? created : Json(now_text)},
              {"updatedAt", now_text},
              {"latest", std::move(snapshot)},
              {"history", std::move(history)}};
}

// Regular ".json" files of the folder, newest name first.
std::vector<fs::path> day_files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    std::error_code code;
    if (entry.is_regular_file(code)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
  return files;
}

const Json& first_truthy(std::initializer_list<const Json*> candidates) {
  static const Json kNull;
  for (const Json* candidate : candidates) {
    if (truthy(*candidate)) return *candidate;
  }
  return kNull;
}

bool non_empty_object(const Json& value) { return value.is_object() && !value.empty(); }

const Json& latest_of(const Json& file) {
  const Json& latest = member_or_null(file, "latest");
  return non_empty_object(latest) ? latest : file;
}

Json summary_of(const Json& file, const Json& latest) {
  if (non_empty_object(member_or_null(latest, "summary"))) return member_or_null(latest, "summary");
  return dict_or_empty(member_or_null(file, "summary"));
}

std::string file_date(const Json& file, const Json& latest, const fs::path& path) {
  Json stem = path.stem().string();
  return snapshot_date_key(first_truthy({&member_or_null(file, "tradeDate"), &member_or_null(latest, "tradeDate"), &stem}),
                           std::chrono::system_clock::now());
}

std::string modification_time(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "";
  return local_iso_seconds(std::chrono::system_clock::from_time_t(info.st_mtime));
}

Json summarize_market_snapshot_file(const fs::path& path) {
  Json file = read_json_file(path);
  if (!file.is_object()) throw Error("snapshot file is not an object");
  const Json& latest = latest_of(file);
  Json summary = summary_of(file, latest);
  Json updated = first_truthy({&member_or_null(file, "updatedAt"), &member_or_null(latest, "savedAt"), &member_or_null(file, "savedAt")});
  return Json{{"date", file_date(file, latest, path)},
              {"updatedAt", truthy(updated) ? updated : Json(modification_time(path))},
              {"size", fs::file_size(path)},
              {"sectorCount", array_size(member_or_null(latest, "sectors"))},
              {"conceptCount", array_size(member_or_null(latest, "concepts"))},
              {"limitUpCount", array_size(member_or_null(latest, "limitUps"))},
              {"historyCount", array_size(member_or_null(file, "history"))},
              {"sectorTop", list_slice(member_or_null(summary, "sectorTop"), kSummaryTopCap)},
              {"conceptTop", list_slice(member_or_null(summary, "conceptTop"), kSummaryTopCap)},
              {"hotLimitUpBoards", list_slice(member_or_null(summary, "hotLimitUpBoards"), kSummaryTopCap)}};
}

const Json* matching_limit_up(const Json& latest, const std::string& code) {
  const Json& candidates = member_or_null(latest, "limitUps");
  if (!candidates.is_array()) return nullptr;
  for (const Json& candidate : candidates) {
    if (candidate.is_object() && six_digit_code(member_or_null(candidate, "code")) == code) return &candidate;
  }
  return nullptr;
}

Json truthy_or_zero(const Json& value) { return truthy(value) ? value : Json(0); }

Json stock_history_record(const Json& file, const fs::path& path, const Json& match,
                          const std::string& code) {
  const Json& latest = latest_of(file);
  Json summary = summary_of(file, latest);
  Json record = {
      {"date", file_date(file, latest, path)},
      {"savedAt", first_truthy({&member_or_null(latest, "savedAt"), &member_or_null(file, "updatedAt"), &member_or_null(file, "savedAt")})},
      {"name", text_or(member_or_null(match, "name"), "")},
      {"code", code},
      {"industry", text_or(member_or_null(match, "industry"), "")},
      {"boardCount", whole_of(member_or_null(match, "boardCount"), 1.0)},
      {"firstBoardTime", whole_of(member_or_null(match, "firstBoardTime"))},
      {"lastBoardTime", whole_of(member_or_null(match, "lastBoardTime"))},
      {"brokenCount", whole_of(member_or_null(match, "brokenCount"))},
      {"sealFund", truthy_or_zero(member_or_null(match, "sealFund"))},
      {"turnover", truthy_or_zero(member_or_null(match, "turnover"))},
  };
  for (std::string_view key : {"officialReason", "industryReason", "companyReason", "reason"}) {
    record[std::string(key)] = text_or(member_or_null(match, key), "");
  }
  record["tags"] = list_slice(member_or_null(match, "tags"), kStockTagsCap);
  record["hotLimitUpBoards"] = list_slice(member_or_null(summary, "hotLimitUpBoards"), kSummaryTopCap);
  return record;
}

}  // namespace

SnapshotSave save_market_snapshot(const fs::path& folder, const Json& argument, SystemTime now) {
  Json parsed = text_or_parsed(argument, kMaxMarketSnapshotBytes, "market snapshot is too large");
  SnapshotSave result;
  result.snapshot = normalize_market_snapshot(parsed, now);
  result.date_key = result.snapshot["tradeDate"].get<std::string>();
  create_folder(folder);
  result.path = day_file(folder, result.date_key);

  auto guard = lock_store(folder);
  Json existing = readable_day_file(result.path, "[SNAPSHOT] read old snapshot failed");
  if (should_skip_stale_market_snapshot(existing, result.snapshot, std::nullopt, now)) {
    result.skipped = true;
    result.history = array_size(member_or_null(existing, "history"));
    return result;
  }
  Json history = grown_history(existing, compact_market_snapshot_history(result.snapshot, now));
  result.history = history.size();
  Json document = day_file_document(existing, result.date_key, result.snapshot, std::move(history), now);
  // Each save writes its own "<date key>.<pid>.<random>.tmp", then renames with retries.
  platform::write_file_atomically(result.path, serialise(document, Layout::pretty),
                                  {.temporary_stem = result.date_key, .retry_rename = true});
  return result;
}

Json list_market_snapshots(const fs::path& folder) {
  create_folder(folder);
  Json rows = Json::array();
  std::uintmax_t total_size = 0;
  for (const fs::path& path : day_files(folder)) {
    if (rows.size() >= kSnapshotListCap) break;
    try {
      Json row = summarize_market_snapshot_file(path);
      total_size += row["size"].get<std::uintmax_t>();
      rows.push_back(std::move(row));
    } catch (const std::exception& e) {
      log::warning("[SNAPSHOT] summarize failed: " + path.string() + " -> " + e.what());
    }
  }
  return Json{{"ok", true}, {"dir", folder.string()}, {"totalSize", total_size}, {"snapshots", rows}};
}

SnapshotLoad load_market_snapshot(const fs::path& folder, const Json& date_key, SystemTime now) {
  fs::path path = day_file(folder, snapshot_date_key(date_key, now));
  std::optional<Json> snapshot =
      read_capped_json_file(path, kMaxMarketSnapshotBytes, "snapshot file is too large");
  if (!snapshot) throw Error("snapshot not found: " + path.filename().string());
  return {path, std::move(*snapshot)};
}

Json find_stock_history(const fs::path& folder, const Json& code_value) {
  std::optional<std::string> code = six_digit_code(code_value);
  if (!code) throw Error("invalid stock code");
  create_folder(folder);
  Json records = Json::array();
  for (const fs::path& path : day_files(folder)) {
    if (records.size() >= kStockHistoryCap) break;
    Json file = readable_day_file(path, "[SNAPSHOT] read stock history failed");
    if (!file.is_object()) continue;
    if (const Json* match = matching_limit_up(latest_of(file), *code)) {
      records.push_back(stock_history_record(file, path, *match, *code));
    }
  }
  return Json{{"ok", true}, {"code", *code}, {"records", records}};
}

SnapshotDelete delete_market_snapshot(const fs::path& folder, const Json& date_value) {
  if (ascii_digits(text_or(date_value, "")).size() < kDateKeyDigits) throw Error("invalid snapshot date");
  std::string date_key = snapshot_date_key(date_value, std::chrono::system_clock::now());
  fs::path path = day_file(folder, date_key);
  auto guard = lock_store(folder);
  std::error_code code;
  fs::remove(path, code);
  if (code) throw Error(code.message() + ": '" + path.string() + "'");
  return {path, date_key};
}

}  // namespace quorvane::stores
