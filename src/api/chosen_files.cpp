#include "api/chosen_files.h"

#include <utility>

#include "common/ids.h"

namespace quorvane::api {

std::string ChosenFiles::remember(ChosenPaths chosen) {
  std::string token = new_id("pick");
  MutexLock lock(mutex_);
  if (order_.size() >= kMaxChoices) {
    choices_.erase(order_.front());
    order_.erase(order_.begin());
  }
  choices_.emplace(token, std::move(chosen));
  order_.push_back(token);
  return token;
}

std::optional<ChosenPaths> ChosenFiles::find(std::string_view token) const {
  MutexLock lock(mutex_);
  const auto it = choices_.find(token);
  if (it == choices_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quorvane::api
