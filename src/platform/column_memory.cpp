#include "platform/column_memory.h"

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

// Under the address checker the unused parts of a chunk are poisoned, so that a read past a
// block's end is caught as it would be past a heap allocation's.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>

#include "common/mutex.h"
#endif
#endif
#if !defined(ASAN_POISON_MEMORY_REGION)
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace quorvane::platform {
namespace {

#if !defined(_WIN32)

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kChunkBytes = std::size_t{32} << 20;
constexpr std::size_t kBlockAlignment = 64;

// A run of anonymous memory aligned to the huge page size, advised to be backed by huge pages.
class Chunk {
 public:
  explicit Chunk(std::size_t bytes) : size_(bytes) {
    const std::size_t mapped = bytes + kHugePageBytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    if (start + mapped > end) ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
    data_ = reinterpret_cast<std::byte*>(aligned);
    ::madvise(data_, size_, MADV_HUGEPAGE);  // advice only: without it the chunk still works
    ASAN_POISON_MEMORY_REGION(data_, size_);
  }
  ~Chunk() {
    ASAN_UNPOISON_MEMORY_REGION(data_, size_);
    ::munmap(data_, size_);
  }
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;

  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_;
};

// Chunks let go are kept for the next blocks, up to kSpareChunks of them: a run that loads
// right after another (the periods of a validation, the next research call) then fills memory
// already backed rather than waiting for the kernel to zero fresh pages.
constexpr std::size_t kSpareChunks = 4;

struct ChunkPool {
  Mutex mutex;
  std::weak_ptr<Chunk> current GUARDED_BY(mutex);  // a chunk nobody holds is already gone
  std::size_t used GUARDED_BY(mutex) = 0;
  std::vector<std::unique_ptr<Chunk>> spare GUARDED_BY(mutex);
};

ChunkPool& chunk_pool() {
  static ChunkPool pool;
  return pool;
}

// Kept as a spare while there is room, else unmapped.
void let_go(Chunk* chunk) {
  std::unique_ptr<Chunk> owned(chunk);
  ASAN_POISON_MEMORY_REGION(owned->data(), owned->size());
  ChunkPool& pool = chunk_pool();
  MutexLock lock(pool.mutex);
  if (pool.spare.size() < kSpareChunks) pool.spare.push_back(std::move(owned));
}

// REQUIRES: pool.mutex is held.
std::shared_ptr<Chunk> pooled_chunk(ChunkPool& pool) REQUIRES(pool.mutex) {
  std::unique_ptr<Chunk> chunk;
  if (pool.spare.empty()) {
    chunk = std::make_unique<Chunk>(kChunkBytes);
  } else {
    chunk = std::move(pool.spare.back());
    pool.spare.pop_back();
  }
  return std::shared_ptr<Chunk>(chunk.release(), let_go);
}

ColumnBlock carved_block(std::size_t count) {
  const std::size_t bytes = (count * sizeof(double) + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
  if (bytes > kChunkBytes / 4) {
    auto chunk = std::make_shared<Chunk>(bytes);
    auto* values = reinterpret_cast<double*>(chunk->data());
    ASAN_UNPOISON_MEMORY_REGION(values, count * sizeof(double));
    return {std::span<double>(values, count), std::move(chunk)};
  }
  ChunkPool& pool = chunk_pool();
  // Declared before the lock: should this hold the full chunk's last reference, it lets the
  // chunk go (which takes the lock) once the lock is released.
  std::shared_ptr<Chunk> full;
  MutexLock lock(pool.mutex);
  std::shared_ptr<Chunk> chunk = pool.current.lock();
  if (!chunk || pool.used + bytes > chunk->size()) {
    full = std::move(chunk);
    chunk = pooled_chunk(pool);
    pool.current = chunk;
    pool.used = 0;
  }
  auto* values = reinterpret_cast<double*>(chunk->data() + pool.used);
  ASAN_UNPOISON_MEMORY_REGION(values, count * sizeof(double));
  pool.used += bytes;
  return {std::span<double>(values, count), std::move(chunk)};
}

#endif

}  // namespace

ColumnBlock allocate_column_block(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / (2 * sizeof(double))) throw std::bad_alloc();
#if defined(_WIN32)
  std::shared_ptr<double[]> owner(new double[count]);
  double* values = owner.get();
  return {std::span<double>(values, count), std::move(owner)};
#else
  return carved_block(count);
#endif
}

}  // namespace quorvane::platform
