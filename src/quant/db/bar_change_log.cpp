#include "quant/db/bar_change_log.h"

#include <cstdint>
#include <random>

#include "common/error.h"

namespace quorvane::quant::db {
namespace {

// A positive 63-bit random number.
std::int64_t fresh_change_number() {
  std::random_device entropy;
  std::uint64_t bits = 0;
  for (int part = 0; part < 2; ++part) bits = (bits << 32) | entropy();
  const auto number = static_cast<std::int64_t>(bits >> 1);
  return number == 0 ? 1 : number;
}

}  // namespace

BarChangeLog::BarChangeLog(const Connection& connection)
    : number_(fresh_change_number()),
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
