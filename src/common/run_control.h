// Progress and cancellation of one long run (a market backtest, an optimisation, a validation, a
// scan, a folder import, a plugin run). The caller makes one RunControl per run and hands it down;
// engines report at their natural steps (per stock, per trial, per batch) and check for
// cancellation at the same steps. A run that stops for cancellation throws the "cancelled" Error
// before it writes anything, so nothing half-done is stored.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace quorvane {

// The message of a cancelled run, as the page and the command line receive it.
inline constexpr std::string_view kCancelledMessage = "cancelled";

// One report of a run's progress: `done` of `total` units of `stage` ("stocks", "trials",
// "files", ...). total 0: the amount is not known yet.
struct Progress {
  std::string stage;
  std::size_t done = 0;
  std::size_t total = 0;
};

class RunControl {
 public:
  // Receives reports; may be called from any thread of the run, one call at a time.
  using Sink = std::function<void(const Progress&)>;

  RunControl() = default;
  explicit RunControl(Sink sink) : has_sink_(static_cast<bool>(sink)), sink_(std::move(sink)) {}
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // Hands one report to the sink (if any). Thread-safe.
  void report(std::string_view stage, std::size_t done, std::size_t total) const {
    if (!has_sink_) return;
    const MutexLock lock(sink_mutex_);
    sink_(Progress{std::string(stage), done, total});
  }

  // Asks the run to stop at its next step. Thread-safe; may come from another thread.
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // Throws the "cancelled" Error once cancel() was called.
  void throw_if_cancelled() const {
    if (cancelled()) throw Error(ErrorKind::kCancelled, std::string(kCancelledMessage));
  }

 private:
  const bool has_sink_ = false;  // fixed at construction, so it is read without the lock
  // The sink is called under the lock: reports from the run's threads reach it one at a time.
  mutable Mutex sink_mutex_;
  Sink sink_ GUARDED_BY(sink_mutex_);
  std::atomic<bool> cancelled_{false};
};

// A control that reports nowhere and is never cancelled: for callers without a page or terminal.
inline const RunControl& no_run_control() {
  static const RunControl none;
  return none;
}

}  // namespace quorvane
