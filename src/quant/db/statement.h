// A prepared SQLite statement: bind by 1-based position, step through rows, read columns by index
// or by name. Owned by one thread at a time; must not outlive its Connection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane::quant::db {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, double value);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::string_view text);  // copied by SQLite
  // A literal keeps all its characters; a bare character pointer does not bind (a NUL inside
  // the text would end it), so texts are always bound with their length.
  template <std::size_t N>
  Statement& bind(int index, const char (&literal)[N]) {
    return bind(index, std::string_view(literal, N - 1));
  }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  // A BLOB of these bytes, copied by SQLite. REQUIRES: bytes not empty (else NULL is bound).
  Statement& bind_blob(int index, std::string_view bytes);
  // REQUIRES: text stays alive and unchanged until the next reset() or step() that ends the row.
  Statement& bind_static(int index, std::string_view text);

  // Binds the values in order to positions 1..n.
  template <typename... Values>
  Statement& bind_all(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // True when a row is ready; false when done. Throws Error with SQLite's message.
  bool step();
  // Runs to completion, ignoring any rows.
  void run();
  // Ready to run again; bindings are kept.
  void reset();

  int column_count() const;
  std::string column_name(int column) const;
  // Throws Error when the statement has no such column.
  int column_index(std::string_view name) const;
  bool is_null(int column) const;
  double real(int column) const;
  std::int64_t integer(int column) const;
  std::string text(int column) const;  // "" for NULL
  // The text of the current row's column; valid until the next step(), reset() or read of the
  // same column in another type.
  std::string_view text_view(int column) const;
  // The current row as an object: INTEGER as integer, REAL as float, TEXT as text, NULL as null.
  Json row_json() const;

  // Name-based reads of the current row.
  double real(std::string_view name) const { return real(column_index(name)); }
  std::int64_t integer(std::string_view name) const { return integer(column_index(name)); }
  std::string text(std::string_view name) const { return text(column_index(name)); }

 private:
  void check_bind(int rc) const;
  Json column_json(int column) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace quorvane::quant::db
