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

// REQUIRES: job(i) writes only its own slot and does not throw.
inline void parallel_for_each_index(std::size_t count, std::size_t max_threads,
                                    const std::function<void(std::size_t)>& job) {
  const std::size_t threads = std::min(count, std::max<std::size_t>(1, max_threads));
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
}

}  // namespace quorvane
