#include "quant/db/bar_change_log.h"

#include "common/error.h"

namespace quorvane::quant::db {
namespace {

std::int64_t next_change_number(const Connection& connection) {
  Statement newest = connection.prepare("SELECT COALESCE(MAX(change), 0) + 1 FROM bar_changes");
  newest.step();
  return newest.integer(0);
}

}  // namespace

BarChangeLog::BarChangeLog(const Connection& connection)
    : number_(next_change_number(connection)),
      upsert_(connection.prepare(
          "INSERT INTO bar_changes (code, change) VALUES (?1, ?2) "
          "ON CONFLICT(code) DO UPDATE SET change = excluded.change")) {}

void BarChangeLog::record(std::string_view code) {
  upsert_.bind_all(code, number_).run();
  upsert_.reset();
}

std::optional<std::unordered_map<std::string, std::int64_t>> read_bar_changes(const Connection& connection) {
  try {
    Statement select = connection.prepare("SELECT code, change FROM bar_changes");
    std::unordered_map<std::string, std::int64_t> changes;
    while (select.step()) changes.emplace(select.text(0), select.integer(1));
    return changes;
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace quorvane::quant::db
