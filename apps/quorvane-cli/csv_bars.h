// Daily bars of one stock from CSV text: a header row naming the columns date, open, high, low,
// close, volume, amount and optionally change_pct and turnover (any order, names trimmed and
// case-insensitive), then one bar per row. Fields may be double-quoted ("" inside quotes is a
// quote). Empty cells are left out so the importer sees them as absent.
#pragma once
#include <string_view>

#include "common/json.h"

namespace quorvane::cli {

// The bar objects, each cell as text under its column name (the importer reads numbers
// tolerantly and counts the rows it cannot use). Throws Error when the header lacks a required
// column.
Json bars_from_csv(std::string_view text);

}  // namespace quorvane::cli
