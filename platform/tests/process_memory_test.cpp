// Tests of the process's heap settings: the arena limit, the hand-back of free pages and the
// pages' script heaps. A program of its own, so that no other test's threads have made arenas
// before these run.
#include <malloc.h>
#include <stdio.h>

#include <barrier>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux.h"

namespace vireth::platform::linux_impl {
namespace {

// The arenas the C library's allocator has made so far (the heaps its report lists).
int heap_arenas() {
  char* text = nullptr;
  size_t size = 0;
  FILE* report = open_memstream(&text, &size);
  if (!report || malloc_info(0, report) != 0) return -1;
  fclose(report);
  const std::string xml(text, size);
  free(text);
  const std::regex heap("<heap nr=");
  return static_cast<int>(std::distance(std::sregex_iterator(xml.begin(), xml.end(), heap), std::sregex_iterator()));
}

// The process's own memory, in kB (the anonymous pages of smaps_rollup).
long long anonymous_kb() {
  std::ifstream in("/proc/self/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pss_Anon:")) return std::atoll(line.c_str() + 9);
  return -1;
}

// Threads that all allocate at the same moment each get an arena of their own unless the limit
// holds them to its few.
TEST(ProcessMemory, ThreadsAllocatingAtOnceShareTheLimitedArenas) {
  limit_heap_arenas();
  constexpr int kThreads = 12;
  std::barrier together(kThreads);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&together] {
      together.arrive_and_wait();
      std::vector<void*> blocks;
      for (int j = 0; j < 2000; ++j) blocks.push_back(std::malloc(512));
      together.arrive_and_wait();  // every thread holds its blocks at once
      for (void* p : blocks) std::free(p);
    });
  }
  threads.clear();
  const int arenas = heap_arenas();
  ASSERT_GT(arenas, 0) << "no report from the allocator";
  EXPECT_LE(arenas, 2);
}

// Small blocks freed in the middle of the heap stay with the process until they are handed back.
TEST(ProcessMemory, FreedPagesInTheMiddleOfTheHeapGoBackToTheSystem) {
  constexpr int kBlocks = 160'000;  // 40 MB of 256-byte blocks
  std::vector<char*> blocks(kBlocks);
  for (auto& b : blocks) {
    b = static_cast<char*>(std::malloc(256));
    b[0] = 1;
    b[255] = 1;
  }
  // One block in 64 stays (the last among them), so the freed space is not at the heap's top.
  for (int i = 0; i < kBlocks; ++i)
    if (i % 64 != 0) std::free(std::exchange(blocks[i], nullptr));
  const long long before = anonymous_kb();
  release_free_memory();
  const long long after = anonymous_kb();
  ASSERT_GT(before, 0);
  EXPECT_GT(before - after, 20 * 1024) << "before " << before << " kB, after " << after << " kB";
  for (char* b : blocks) std::free(b);
}

// The web processes inherit the script engine's collection size from the program's environment;
// a size the user gave there is kept.
TEST(ProcessMemory, ScriptHeapSizeIsSetUnlessTheUserGaveOne) {
  struct Case {
    const char* before;  // nullptr: unset
    const char* after;
  };
  for (const Case c : {Case{nullptr, "4194304"}, Case{"33554432", "33554432"}}) {
    if (c.before) setenv("JSC_largeHeapSize", c.before, 1);
    else unsetenv("JSC_largeHeapSize");
    limit_script_heaps();
    const char* now = std::getenv("JSC_largeHeapSize");
    ASSERT_NE(now, nullptr) << (c.before ? c.before : "unset");
    EXPECT_STREQ(now, c.after);
  }
  unsetenv("JSC_largeHeapSize");
}

}  // namespace
}  // namespace vireth::platform::linux_impl
