#include "common/log_filter.h"

#include <string>

namespace quorvane::log {

bool is_benign_webview_shutdown_error_text(std::string_view text) {
  return text.find("ObjectDisposedException") != std::string_view::npos &&
         text.find("WebView2") != std::string_view::npos;
}

bool BenignWebViewShutdownFilter::filter(const Record& record) const {
  if (record.logger != kWebViewLoggerName) return true;
  std::string text = record.message;
  if (!record.trace.empty()) text += "\n" + record.trace;
  return !is_benign_webview_shutdown_error_text(text);
}

}  // namespace quorvane::log
