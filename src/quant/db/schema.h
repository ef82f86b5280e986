// The quant database schema: thirteen tables, two indexes, the manual_portfolios migration and
// the schema_version metadata row.
#pragma once
#include "quant/db/connection.h"

namespace quorvane::quant::db {

inline constexpr int kSchemaVersion = 1;

// Creates what is missing, migrates manual_portfolios, and writes schema_version; the migration
// and the version row commit together.
void init_schema(const Connection& connection);

}  // namespace quorvane::quant::db
