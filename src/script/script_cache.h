// The cache of compiled inline scripts, keyed by their cleaned text: at most kCapacity entries,
// forgetting in insertion order (a hit does not refresh an entry). Safe across threads.
#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/mutex.h"
#include "quant/strategy/strategy_evaluation.h"

namespace quorvane::script {

class ScriptCache {
 public:
  static constexpr std::size_t kCapacity = 64;
  using Entry = std::shared_ptr<const quant::strategy::ScriptStrategy>;

  // The entry stored under text, or nullptr.
  Entry find(const std::string& text) const;
  // Stores entry under text unless text is already present (then the stored one wins) and drops
  // the oldest entry beyond the capacity. Returns the entry now stored under text.
  Entry insert(const std::string& text, Entry entry);
  std::size_t size() const;

 private:
  mutable Mutex mutex_;
  std::unordered_map<std::string, Entry> entries_ GUARDED_BY(mutex_);
  std::deque<std::string> order_ GUARDED_BY(mutex_);  // oldest first
};

}  // namespace quorvane::script
