// Log handlers: a threshold, filters, and one destination each. Not thread-safe on their own;
// the process log serialises calls to them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/log.h"

namespace quorvane::log {

// A handler keeps a record only when every filter keeps it.
class Filter {
 public:
  virtual ~Filter() = default;
  virtual bool filter(const Record& record) const = 0;
};

class Handler {
 public:
  virtual ~Handler() = default;
  void set_threshold(Level level) { threshold_ = level; }
  void add_filter(std::shared_ptr<const Filter> filter) { filters_.push_back(std::move(filter)); }
  // Writes the record unless its level is below the threshold or a filter drops it.
  void handle(const Record& record);

 protected:
  // Writes one formatted line (without its line break).
  virtual void emit(const std::string& line) = 0;

 private:
  Level threshold_ = Level::debug;
  std::vector<std::shared_ptr<const Filter>> filters_;
};

// Appends UTF-8 lines to a file. Before a line whose writing would bring a non-empty file to
// max_bytes or more, the file rolls over: name.1 becomes name.2 ... up to backup_count, the file
// becomes name.1 and a new file starts.
class RotatingFileHandler final : public Handler {
 public:
  // Opens (creates) the file for appending; throws Error when it cannot.
  RotatingFileHandler(std::filesystem::path file, std::uintmax_t max_bytes, int backup_count);
  ~RotatingFileHandler() override;
  RotatingFileHandler(const RotatingFileHandler&) = delete;
  RotatingFileHandler& operator=(const RotatingFileHandler&) = delete;

 protected:
  void emit(const std::string& line) override;

 private:
  std::filesystem::path backup_name(int index) const;
  void roll_over();
  void open();

  std::filesystem::path file_;
  std::uintmax_t max_bytes_;
  int backup_count_;
  std::FILE* stream_ = nullptr;
};

// Writes lines to the process's standard output.
class StdoutHandler final : public Handler {
 protected:
  void emit(const std::string& line) override;
};

}  // namespace quorvane::log
