// The process's heap: how many arenas the C library's allocator keeps, and giving back what they
// hold free once a burst of work is over; and how much the pages' scripts allocate between the
// collections of their garbage.
#include <malloc.h>
#include <stdlib.h>

#include "platform/linux.h"

namespace vireth::platform::linux_impl {
namespace {

// The C library gives each thread that allocates while the others' arenas are busy an arena of
// its own, up to eight per processor, and an arena keeps the pages its threads freed. The program
// runs some fifty threads, most of them waiting: with an arena each, a morning's dictations, page
// commands and answers left tens of megabytes free but held in arenas no thread used again. Two
// arenas keep the pipeline's threads from queueing on one lock.
constexpr int kHeapArenas = 2;

// How much the pages' scripts allocate before the script engine collects their garbage, at the
// least: the engine's own figure (32 MB) suits a browser's tabs. The program's pages are small, and
// what their renders left behind (a History list, Settings' tabs) stayed in the web process long
// after the program went idle, until the next collection. At 4 MB the web process idles about
// 13 MB smaller on average, never at the 50 MB more that some mornings left, for no measurable
// processor time while recording.
constexpr const char* kScriptHeapBytes = "4194304";

}  // namespace

void limit_heap_arenas() { (void)mallopt(M_ARENA_MAX, kHeapArenas); }

void release_free_memory() { (void)malloc_trim(0); }

// The engine reads its options from the environment as it starts, in every web process (they
// inherit the program's environment); a value the user set stays.
void limit_script_heaps() { (void)setenv("JSC_largeHeapSize", kScriptHeapBytes, 0); }

}  // namespace vireth::platform::linux_impl
