// One stage of a long run ("stocks", "days", "trials", ...): counts its units, reports the count
// to the run's control as it grows and answers whether the run was cancelled.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "common/run_control.h"

namespace quorvane {

class StageProgress {
 public:
  // Reports 0 of total at once. total 0: the amount is not known. quiet: the stage belongs to a
  // run nested in another (a trial, a validation period), which reports through the outer run;
  // it only answers cancellation.
  StageProgress(const RunControl& control, std::string_view stage, std::size_t total,
                bool quiet = false);
  StageProgress(const StageProgress&) = delete;
  StageProgress& operator=(const StageProgress&) = delete;

  bool cancelled() const { return control_.cancelled(); }
  // Throws the "cancelled" Error once the run was cancelled. The loops call it before each unit.
  void check() const { control_.throw_if_cancelled(); }

  // Counts `units` more as done and reports when the count passed another hundredth of the
  // total (every unit when the total is unknown) or reached the total. Never throws for
  // cancellation. Thread-safe: reports stay in order when units finish on several threads.
  void advance(std::size_t units = 1);
  // Runs unit(0) .. unit(count - 1) on the calling thread, checking for cancellation before each
  // and counting each as done after it.
  template <typename Unit>
  void for_each(std::size_t count, Unit&& unit) {
    for (std::size_t i = 0; i < count; ++i) {
      check();
      unit(i);
      advance();
    }
  }
  // Counts every remaining unit as done (a walk that stopped early) and reports the total, or
  // the count when the total was not known.
  void finish();

 private:
  // REQUIRES: mutex_ is held.
  void report_locked();

  const RunControl& control_;
  const std::string stage_;
  std::size_t total_;
  const bool quiet_;

  std::mutex mutex_;
  std::size_t done_ = 0;           // guarded by mutex_
  std::size_t reported_step_ = 0;  // guarded by mutex_; hundredths of the total last reported
};

}  // namespace quorvane
