// Cutting a byte stream that arrives in pieces into lines, in time linear in its length, with a
// cap on the length of a line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::plugin {

// Cuts a stream into lines (line end included), each seen once: every byte is looked at once,
// and a line longer than the cap is reported as too long and its bytes are not kept.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

  // Calls on_line(text) for each whole line in bytes and on_too_long() once per overlong line.
  template <class OnLine, class OnTooLong>
  void feed(std::string_view bytes, OnLine&& on_line, OnTooLong&& on_too_long) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
      bytes.remove_prefix(piece.size());
      if (!overlong_) {
        if (pending_.size() + piece.size() > max_line_bytes_) {
          overlong_ = true;
          pending_.clear();
          pending_.shrink_to_fit();
          on_too_long();
        } else {
          pending_.append(piece);
        }
      }
      if (end == std::string_view::npos) return;
      if (!overlong_) on_line(std::move(pending_));
      pending_.clear();
      overlong_ = false;
    }
  }

  // The last line, when the stream ended without a line end.
  template <class OnLine>
  void finish(OnLine&& on_line) {
    if (!overlong_ && !pending_.empty()) on_line(std::move(pending_));
  }

 private:
  std::size_t max_line_bytes_;
  std::string pending_;
  bool overlong_ = false;
};

}  // namespace quorvane::plugin
