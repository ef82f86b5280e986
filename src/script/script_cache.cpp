#include "script/script_cache.h"

namespace quorvane::script {

ScriptCache::Entry ScriptCache::find(const std::string& text) const {
  MutexLock lock(mutex_);
  const auto found = entries_.find(text);
  return found == entries_.end() ? nullptr : found->second;
}

ScriptCache::Entry ScriptCache::insert(const std::string& text, Entry entry) {
  Entry evicted;  // released after the lock: dropping a script takes the interpreter's lock
  Entry stored;
  {
    MutexLock lock(mutex_);
    const auto [position, inserted] = entries_.try_emplace(text, std::move(entry));
    stored = position->second;
    if (inserted) {
      order_.push_back(text);
      if (order_.size() > kCapacity) {
        const auto oldest = entries_.find(order_.front());
        evicted = std::move(oldest->second);
        entries_.erase(oldest);
        order_.pop_front();
      }
    }
  }
  return stored;
}

std::size_t ScriptCache::size() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

}  // namespace quorvane::script
