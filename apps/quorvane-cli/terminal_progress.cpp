#include "terminal_progress.h"

#include <unistd.h>

namespace quorvane::cli {

namespace {

// Back to the line's start and clear it.
constexpr const char* kClearLine = "\r\033[K";

RunControl::Sink sink_for(std::FILE* stream, const RunControl::Sink& draw) {
  return ::isatty(::fileno(stream)) == 1 ? draw : RunControl::Sink();
}

}  // namespace

TerminalProgress::TerminalProgress(std::FILE* stream)
    : stream_(stream),
      control_(sink_for(stream, [this](const Progress& progress) { draw(progress); })) {}

void TerminalProgress::draw(const Progress& progress) {
  if (progress.total == 0) {
    std::fprintf(stream_, "%s%s %zu", kClearLine, progress.stage.c_str(), progress.done);
  } else {
    std::fprintf(stream_, "%s%s %zu/%zu (%zu%%)", kClearLine, progress.stage.c_str(),
                 progress.done, progress.total, progress.done * 100 / progress.total);
  }
  std::fflush(stream_);
  drawn_ = true;
}

void TerminalProgress::erase() {
  if (!drawn_) return;
  std::fputs(kClearLine, stream_);
  std::fflush(stream_);
  drawn_ = false;
}

}  // namespace quorvane::cli
