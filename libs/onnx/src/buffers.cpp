// The size classes of the buffer cache and its bound.
#include "buffers.h"

#include <bit>
#include <new>
#include <vector>

namespace vonnx::detail {
namespace {

// Below this, the allocator's own free lists serve as well.
constexpr size_t kSmallestCached = size_t{16} << 10;
constexpr size_t kAlignment = 64;
// The free bytes kept per byte of the peak in use.
constexpr size_t kKeptPerPeak = 2;

thread_local BufferCache* t_cache = nullptr;

// The size class of a request: four classes per power of two, so that a buffer serves requests
// up to a fifth smaller than itself.
size_t size_class(size_t bytes) {
  const int shift = std::bit_width(bytes - 1) - 3;  // bytes > kSmallestCached, so shift > 0
  const size_t step = size_t{1} << shift;
  return (bytes + step - 1) / step * step;
}

}  // namespace

// The free buffers by size class. At most twice as many bytes are kept as the runs have held in
// use at once, so that changing shapes cannot grow it without bound. The bound is above the peak
// itself: a run's values fall in more size classes than it holds at once (every class but the
// last one it needs would otherwise be dropped and faulted in again by every run).
struct BufferCache::State {
  mutable std::mutex mu;
  std::multimap<size_t, std::byte*> free;
  size_t free_bytes = 0;
  size_t in_use = 0;
  size_t peak_in_use = 0;

  ~State() {
    for (auto& [size, p] : free) ::operator delete[](p, std::align_val_t{kAlignment});
  }

  std::byte* take(size_t size) {
    std::vector<std::byte*> dropped;
    {
      std::lock_guard lock(mu);
      in_use += size;
      if (in_use > peak_in_use) peak_in_use = in_use;
      if (auto it = free.find(size); it != free.end()) {
        std::byte* p = it->second;
        free.erase(it);
        free_bytes -= size;
        return p;
      }
      // A miss: the smaller free buffers go, as shapes that grow would leave them unused. Once
      // the runs repeat, the larger classes stay and the smaller ones come back in a few runs.
      for (auto it = free.begin(); it != free.end() && it->first < size; it = free.erase(it)) {
        free_bytes -= it->first;
        dropped.push_back(it->second);
      }
    }
    for (std::byte* p : dropped) ::operator delete[](p, std::align_val_t{kAlignment});
    return static_cast<std::byte*>(::operator new[](size, std::align_val_t{kAlignment}));
  }

  void give(std::byte* p, size_t size) {
    {
      std::lock_guard lock(mu);
      in_use -= size;
      if (free_bytes + size <= kKeptPerPeak * peak_in_use) {
        free.emplace(size, p);
        free_bytes += size;
        return;
      }
    }
    ::operator delete[](p, std::align_val_t{kAlignment});
  }
};

BufferCache::BufferCache() : state_(std::make_shared<State>()) {}
BufferCache::~BufferCache() = default;

size_t BufferCache::cached_bytes() const {
  std::lock_guard lock(state_->mu);
  return state_->free_bytes;
}

CacheScope::CacheScope(BufferCache* cache) : previous_(t_cache) { t_cache = cache; }
CacheScope::~CacheScope() { t_cache = previous_; }

std::shared_ptr<std::byte[]> cached_storage(size_t bytes) {
  if (!t_cache || bytes <= kSmallestCached) return nullptr;
  const size_t size = size_class(bytes);
  std::shared_ptr<BufferCache::State> state = t_cache->state_;
  std::byte* p = state->take(size);
  return std::shared_ptr<std::byte[]>(p, [state = std::move(state), size](std::byte* q) { state->give(q, size); });
}

}  // namespace vonnx::detail
