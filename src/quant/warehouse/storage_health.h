// The data folder's health at a glance: the database's size, the column store's state, the
// newest backup and the free disk space where the quant folder lies.
#pragma once
#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/paths.h"

namespace quorvane::quant::warehouse {

// {"ok": true,
//  "database": {"path", "sizeBytes", "walBytes"},
//  "columnStore": {"path", "state": "absent" | "current" | "stale" | "damaged", "present",
//                  "stale", "sizeBytes", "datasetVersion" (the one it holds, "" when none)},
//  "newestBackup": {"path", "createdAt" (its file time), "sizeBytes"} or null,
//  "backupCount", "backupBytes",
//  "disk": {"path", "freeBytes", "capacityBytes"}}
// Sizes in bytes; a file that is missing counts 0. Reads the stamps in one read snapshot.
Json storage_health(const db::Connection& connection, const db::QuantPaths& paths);

}  // namespace quorvane::quant::warehouse
