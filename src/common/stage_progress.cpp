#include "common/stage_progress.h"

#include <algorithm>

namespace quorvane {

namespace {

// Reports per stage at most this many times besides the first and the last.
constexpr std::size_t kReportSteps = 100;

}  // namespace

StageProgress::StageProgress(const RunControl& control, std::string_view stage,
                             std::size_t total, bool quiet)
    : control_(control), stage_(stage), total_(total), quiet_(quiet) {
  if (!quiet_) control_.report(stage_, 0, total_);
}

void StageProgress::advance(std::size_t units) {
  if (quiet_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  done_ += units;
  if (total_ == 0) {
    report_locked();
    return;
  }
  if (done_ >= total_) {
    if (reported_step_ < kReportSteps) report_locked();
    return;
  }
  const std::size_t step = done_ * kReportSteps / total_;
  if (step > reported_step_) report_locked();
}

void StageProgress::finish() {
  if (quiet_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (total_ == 0) total_ = done_;
  if (done_ >= total_ && reported_step_ == kReportSteps) return;  // the total went out already
  done_ = total_;
  report_locked();
}

void StageProgress::report_locked() {
  const std::size_t done = std::min(done_, total_ == 0 ? done_ : total_);
  reported_step_ = total_ == 0 ? 0 : done * kReportSteps / total_;
  control_.report(stage_, done, total_);
}

}  // namespace quorvane
