// The quant database schema: fifteen tables, six indexes, the manual_portfolios migration, the
// stock summary filled once for a file that lacks it, and the schema_version metadata row.
#pragma once
#include "quant/db/connection.h"

namespace quorvane::quant::db {

inline constexpr int kSchemaVersion = 1;

// The date index of daily_bars; bulk imports drop it and build it again with this statement.
inline constexpr const char* kDailyBarDateIndexName = "idx_daily_bars_date";
inline constexpr const char* kCreateDailyBarDateIndex =
    "CREATE INDEX IF NOT EXISTS idx_daily_bars_date ON daily_bars(date)";

// Creates what is missing, migrates manual_portfolios, and writes schema_version; the migration
// and the version row commit together.
void init_schema(const Connection& connection);

}  // namespace quorvane::quant::db
