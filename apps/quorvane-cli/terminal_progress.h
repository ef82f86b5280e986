// The progress of a long host call on standard error while it is a terminal: one line, redrawn
// in place at every report and erased when the call ends. Elsewhere (a pipe, a file) nothing.
#pragma once
#include <cstdio>

#include "common/run_control.h"

namespace quorvane::cli {

class TerminalProgress {
 public:
  // Draws on `stream` only when it is a terminal.
  explicit TerminalProgress(std::FILE* stream = stderr);
  ~TerminalProgress() { erase(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // The control to hand to the call.
  const RunControl& control() const { return control_; }
  // Erases the line if one was drawn (before the answer is printed).
  void erase();

 private:
  void draw(const Progress& progress);

  std::FILE* stream_;
  bool drawn_ = false;
  RunControl control_;  // last: its sink draws with the members above
};

}  // namespace quorvane::cli
