// Test helper: a log handler that keeps every formatted line it is given in a vector.
#pragma once
#include <string>
#include <vector>

#include "common/log.h"

namespace quorvane::testing {

class CapturedLog final : public log::Handler {
 public:
  explicit CapturedLog(std::vector<std::string>& lines) : lines_(lines) {}

 protected:
  void emit(const std::string& line) override { lines_.push_back(line); }

 private:
  std::vector<std::string>& lines_;
};

}  // namespace quorvane::testing
