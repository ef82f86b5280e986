// Damaged quant database files: cheap certain checks, the errors SQLite reports for damage,
// refusal of writes once damage is seen, and an empty file kept aside before a new one is made.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

struct sqlite3;

namespace quorvane::quant::db {

class Connection;

// The error of a damaged database file (ErrorKind::kCorruption): names the file, the newest
// backup that passes the quick check, and SQLite's detail.
Error damaged_database_error(const std::filesystem::path& db_path, std::string_view detail);

// The error for a failed SQLite call on db. SQLITE_CORRUPT and SQLITE_NOTADB mark the file as
// damaged and answer damaged_database_error; anything else answers SQLite's message.
Error sqlite_error(sqlite3* db, int rc);

// Runs "PRAGMA quick_check"; on damage marks the file and throws damaged_database_error.
void check_database_sound(const Connection& connection, const std::filesystem::path& db_path);

// Throws damaged_database_error when db_path was found damaged in this process and the file
// has not been replaced since (a restored copy is a new file and is written again).
void refuse_writes_if_damaged(const std::filesystem::path& db_path);

// Checks an existing file's header against its size without SQLite: a file shorter than the
// pages its header counts, or not a whole number of pages, is damaged. Skipped while a
// write-ahead log or journal holds pages, which may legitimately lie beyond the file's end.
// Answers what is wrong, or the empty text (also for a missing or empty file).
// Only for a file no connection of this process has open: closing a descriptor of a file
// drops every lock the process holds on it, those of SQLite's connections included.
std::string file_length_fault(const std::filesystem::path& db_path);
// The same check of the file connection has just opened, read through the connection's own
// file handle; throws damaged_database_error when it finds a fault.
void check_file_length(const Connection& connection, const std::filesystem::path& db_path);

// A zero-byte file at db_path (with no write-ahead log beside it) is not a database: it is
// renamed to "<name>.empty-YYYYmmdd-HHMMSS" with a warning so that a new one can be made.
void set_aside_empty_database(const std::filesystem::path& db_path);

}  // namespace quorvane::quant::db
