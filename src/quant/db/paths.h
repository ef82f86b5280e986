// Where the quant workbench keeps its files under its root folder.
#pragma once
#include <filesystem>

namespace quorvane::quant::db {

struct QuantPaths {
  std::filesystem::path root;      // the quant folder
  std::filesystem::path database;  // root / quant.sqlite3
  std::filesystem::path backups;   // root / backups

  static QuantPaths under(const std::filesystem::path& root) {
    return {root, root / "quant.sqlite3", root / "backups"};
  }
};

}  // namespace quorvane::quant::db
