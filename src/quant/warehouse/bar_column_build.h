// Building the column file from daily_bars: every stock read in key order (ranges of codes
// gathered ahead on connections of their own, one per further usable processor), or a stale
// file extended by carrying over the stocks the bar change log shows untouched.
#pragma once
#include <filesystem>

#include "quant/db/connection.h"
#include "quant/warehouse/bar_column_file.h"

namespace quorvane::quant::warehouse {

// The warehouse state the connection sees: the newest dataset id (latest_dataset_version) and
// the highest datasets rowid, which every publication raises even within one second.
ColumnFileStamp read_column_stamp(const db::Connection& connection);

// Writes the column file of every stored bar to path inside one read snapshot, through a
// temporary file renamed over path: a reader in any process sees the old file or the new one,
// whole, and a reader holding the old mapping keeps it. With a previous file, the stocks the bar
// change log shows untouched since it was built are carried over from it and only the others
// are read, unless half the codes changed; else daily_bars is read in one scan in key order.
// A (code, adjustment) with a date not written YYYY-MM-DD is left out: lookups of it miss.
// Returns the stamp written. Throws Error when the scan or the write fails (path unchanged).
ColumnFileStamp build_bar_column_file(const db::Connection& connection,
                                      const std::filesystem::path& path,
                                      const BarColumnFile* previous = nullptr);

}  // namespace quorvane::quant::warehouse
