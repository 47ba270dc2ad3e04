// Tensor memory kept across the runs of a session: a buffer a run frees is handed to the next
// request of its size class instead of going back to the system, so that a session running the
// same shapes again neither maps fresh pages nor faults them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace vonnx::detail {

// Thread rules: any thread may take and return buffers. Buffers may outlive the cache's owner
// (outputs handed to the caller): each holds the cache's shared state until it is freed.
class BufferCache {
 public:
  BufferCache();
  ~BufferCache();
  BufferCache(const BufferCache&) = delete;
  BufferCache& operator=(const BufferCache&) = delete;

  // Bytes held for reuse (for tests).
  size_t cached_bytes() const;

 private:
  struct State;
  friend class CacheScope;
  friend std::shared_ptr<std::byte[]> cached_storage(size_t bytes);
  std::shared_ptr<State> state_;
};

// Makes `cache` (which may be null) the source of this thread's tensor storage until destroyed.
class CacheScope {
 public:
  explicit CacheScope(BufferCache* cache);
  ~CacheScope();
  CacheScope(const CacheScope&) = delete;
  CacheScope& operator=(const CacheScope&) = delete;

 private:
  BufferCache* previous_;
};

// Uninitialised storage of `bytes` bytes from this thread's cache, or nullptr when the thread
// has none or the size is too small to be worth keeping.
std::shared_ptr<std::byte[]> cached_storage(size_t bytes);

}  // namespace vonnx::detail
