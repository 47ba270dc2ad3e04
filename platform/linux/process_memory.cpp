// The process's heap: how many arenas the C library's allocator keeps, and giving back what they
// hold free once a burst of work is over.
#include <malloc.h>

#include "platform/linux.h"

namespace vireth::platform::linux_impl {
namespace {

// The C library gives each thread that allocates while the others' arenas are busy an arena of
// its own, up to eight per processor, and an arena keeps the pages its threads freed. The program
// runs some fifty threads, most of them waiting: with an arena each, a morning's dictations, page
// commands and answers left tens of megabytes free but held in arenas no thread used again. Two
// arenas keep the pipeline's threads from queueing on one lock.
constexpr int kHeapArenas = 2;

}  // namespace

void limit_heap_arenas() { (void)mallopt(M_ARENA_MAX, kHeapArenas); }

void release_free_memory() { (void)malloc_trim(0); }

}  // namespace vireth::platform::linux_impl
