// Runs independent jobs on a few threads, and how many threads this process may usefully run.
// Results land at their job's index, so the outcome is the same as running them in order.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace quorvane {

// The CPUs this process may run on (its affinity mask), at least 1.
std::size_t usable_thread_count();

// Runs job(0) .. job(count - 1) on up to max_threads threads, the calling thread among them,
// after side() on the calling thread: the other threads start on the jobs at once, and the
// calling thread joins them when side() is done. On one thread: side(), then the jobs in order.
// REQUIRES: side() and job(i) do not throw; job(i) writes only its own slot, and side() nothing
// the jobs read.
inline void parallel_for_each_index_beside(std::size_t count, std::size_t max_threads,
                                           const std::function<void()>& side,
                                           const std::function<void(std::size_t)>& job) {
  const std::size_t helpers = std::min(count, std::max<std::size_t>(1, max_threads) - 1);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::jthread> pool;
  pool.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(worker);
  if (side) side();
  worker();
}

// REQUIRES: job(i) writes only its own slot and does not throw.
inline void parallel_for_each_index(std::size_t count, std::size_t max_threads,
                                    const std::function<void(std::size_t)>& job) {
  const std::size_t threads = std::min(count, std::max<std::size_t>(1, max_threads));
  parallel_for_each_index_beside(count, threads, {}, job);
}

}  // namespace quorvane
