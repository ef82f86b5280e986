#include "app/log_setup.h"

#include <fnmatch.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogFilePattern = "quorvane_*.log*";
constexpr int kSecondsPerDay = 86400;

}  // namespace

void configure_process_log(const LogSettings& settings) {
  auto filter = std::make_shared<const BenignWebViewShutdownFilter>();
  std::vector<std::unique_ptr<log::Handler>> handlers;
  handlers.push_back(std::make_unique<log::RotatingFileHandler>(
      settings.log_file, kLogFileMaxBytes, kLogFileBackupCount));
  if (settings.console) handlers.push_back(std::make_unique<log::StdoutHandler>());
  for (auto& handler : handlers) {
    handler->set_threshold(log::Level::info);
    handler->add_filter(filter);
  }
  log::replace_handlers(std::move(handlers));
}

bool is_benign_webview_shutdown_error_text(std::string_view text) {
  return text.find("ObjectDisposedException") != std::string_view::npos &&
         text.find("WebView2") != std::string_view::npos;
}

bool BenignWebViewShutdownFilter::filter(const log::Record& record) const {
  if (record.logger != kWebViewLoggerName) return true;
  std::string text = record.message;
  if (!record.trace.empty()) text += "\n" + record.trace;
  return !is_benign_webview_shutdown_error_text(text);
}

void cleanup_old_logs(const fs::path& log_dir, int keep_days) {
  const auto cutoff = fs::file_time_type::clock::now() -
                      std::chrono::seconds(static_cast<long long>(keep_days) * kSecondsPerDay);
  std::error_code ec;
  fs::directory_iterator it(log_dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (fnmatch(kLogFilePattern, name.c_str(), 0) != 0) continue;
    std::error_code file_ec;
    const auto modified = fs::last_write_time(entry.path(), file_ec);
    if (file_ec || modified >= cutoff) continue;
    fs::remove(entry.path(), file_ec);
  }
}

}  // namespace quorvane::app
