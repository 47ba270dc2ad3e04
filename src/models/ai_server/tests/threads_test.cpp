// The server's compute threads follow the CPUs the process may run on, not the CPUs installed:
// a server confined to two CPUs that started four spinning workers would make them fight over
// the two.
#include <sched.h>

#include <vector>

#include <gtest/gtest.h>

#include "models/ai_server/server.h"

namespace vireth::ai_server {
namespace {

TEST(ServerThreads, AreHalfTheCpusOfTheAffinityFromOneToFour) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &before)) cpus.push_back(c);
  const struct {
    std::size_t cpus;
    std::int32_t threads;
  } cases[] = {{1, 1}, {2, 1}, {4, 2}, {5, 2}, {8, 4}, {12, 4}};
  for (const auto& c : cases) {
    if (c.cpus > cpus.size()) continue;  // this machine has fewer CPUs than the case needs
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (std::size_t i = 0; i < c.cpus; ++i) CPU_SET(cpus[i], &narrowed);
    ASSERT_EQ(sched_setaffinity(0, sizeof(narrowed), &narrowed), 0);
    EXPECT_EQ(default_threads(), c.threads) << c.cpus << " CPUs";
    ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
  }
}

}  // namespace
}  // namespace vireth::ai_server
