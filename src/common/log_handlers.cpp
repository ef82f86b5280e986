#include "common/log_handlers.h"

#include <system_error>

#include "common/error.h"

namespace quorvane::log {

void Handler::handle(const Record& record) {
  if (record.level < threshold_) return;
  for (const auto& f : filters_) {
    if (!f->filter(record)) return;
  }
  emit(format_record(record));
}

RotatingFileHandler::RotatingFileHandler(std::filesystem::path file, std::uintmax_t max_bytes,
                                         int backup_count)
    : file_(std::move(file)), max_bytes_(max_bytes), backup_count_(backup_count) {
  open();
  if (stream_ == nullptr) throw Error(ErrorKind::kIo, "cannot open log file: " + file_.string());
}

RotatingFileHandler::~RotatingFileHandler() {
  if (stream_ != nullptr) std::fclose(stream_);
}

void RotatingFileHandler::open() { stream_ = std::fopen(file_.c_str(), "ab"); }

std::filesystem::path RotatingFileHandler::backup_name(int index) const {
  return std::filesystem::path(file_.string() + "." + std::to_string(index));
}

void RotatingFileHandler::roll_over() {
  std::fclose(stream_);
  stream_ = nullptr;
  std::error_code ec;
  for (int i = backup_count_ - 1; i >= 1; --i) {
    if (std::filesystem::exists(backup_name(i), ec)) {
      std::filesystem::rename(backup_name(i), backup_name(i + 1), ec);
    }
  }
  if (backup_count_ > 0) {
    std::filesystem::rename(file_, backup_name(1), ec);
  } else {
    std::filesystem::remove(file_, ec);
  }
  open();
}

void RotatingFileHandler::emit(const std::string& line) {
  if (stream_ == nullptr) open();
  if (stream_ == nullptr) return;
  const std::uintmax_t record_bytes = line.size() + 1;
  std::fseek(stream_, 0, SEEK_END);
  const long size = std::ftell(stream_);
  // An empty file is never rolled: that would only push a real backup out for an empty one.
  if (max_bytes_ > 0 && size > 0 && static_cast<std::uintmax_t>(size) + record_bytes >= max_bytes_) {
    roll_over();
    if (stream_ == nullptr) return;
  }
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

void StdoutHandler::emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace quorvane::log
