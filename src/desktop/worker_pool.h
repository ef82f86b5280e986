// A small fixed pool of threads that runs host calls off the window's main thread.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace quorvane::desktop {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Runs every task still queued (a queued save must not be lost), then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; tasks run concurrently, in no fixed order. A task must not throw.
  void submit(std::function<void()> task);

 private:
  void work();

  Mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;
};

}  // namespace quorvane::desktop
