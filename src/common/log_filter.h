// Record filters of the log handlers.
#pragma once
#include <string_view>

#include "common/log_record.h"

namespace quorvane::log {

// A handler keeps a record only when every filter keeps it.
class Filter {
 public:
  virtual ~Filter() = default;
  virtual bool filter(const Record& record) const = 0;
};

// True when the text names both "ObjectDisposedException" and "WebView2": the harmless failure
// of a web view torn down while callbacks are still pending.
bool is_benign_webview_shutdown_error_text(std::string_view text);

// Drops records of the web-view shell's logger whose message (plus trace) is that benign failure.
class BenignWebViewShutdownFilter final : public Filter {
 public:
  bool filter(const Record& record) const override;
};

}  // namespace quorvane::log
