// A test process that dies takes the programs it started with it, and the programs those started:
// a helper (a copy of the test process, as a death test is) starts a shell through the fixtures'
// Child, the shell starts a program of its own, and the helper is killed. Both programs hold the
// helper's standard output, as a test's programs hold ctest's pipe; it must reach its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "x11_session.h"

namespace vireth::testing::programs_end_with_test {

using namespace std::chrono_literals;

// When process `pid` started (in clock ticks since boot), while it runs: none once it has ended
// (its zombie counts as ended).
inline std::optional<unsigned long long> running_since(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state, skipped;
  fields >> state;
  for (int i = 0; i < 18; ++i) fields >> skipped;  // ppid … itrealvalue
  unsigned long long start = 0;
  if (!(fields >> start) || state == "Z" || state == "X") return std::nullopt;
  return start;
}

inline bool ended(pid_t pid, std::optional<unsigned long long> since) {
  const auto now = running_since(pid);
  return !now || now != since;  // a pid taken again by another process is an end too
}

TEST(ProgramsEndWithTest, AKilledTestProcessTakesItsProgramsAndTheirsWithIt) {
  int out[2] = {-1, -1};
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    ::dup2(out[1], 1);  // the copy has no close-on-exec: the programs inherit it
    Child shell;
    if (!shell.start({"/bin/sh", "-c", "sleep 600 & echo $$ $!; wait"}, false)) ::_exit(1);
    while (true) ::pause();
  }
  ::close(out[1]);
  std::string buffer;
  const auto line = Child::read_line(out[0], buffer, 20s);
  pid_t shell = 0, program = 0;
  if (line) std::istringstream(*line) >> shell >> program;
  const auto shell_since = shell > 0 ? running_since(shell) : std::nullopt;
  const auto program_since = program > 0 ? running_since(program) : std::nullopt;
  ::kill(helper, SIGKILL);
  int status = 0;
  ::waitpid(helper, &status, 0);
  ASSERT_TRUE(line) << "the helper's shell did not say its own and its program's process ids";
  ASSERT_TRUE(shell > 0 && program > 0) << *line;

  bool end_of_output = false;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!end_of_output && std::chrono::steady_clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char byte[256];
    end_of_output = ::read(out[0], byte, sizeof byte) == 0;
  }
  while (!(ended(shell, shell_since) && ended(program, program_since)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  const bool shell_ended = ended(shell, shell_since), program_ended = ended(program, program_since);
  // Nothing of a failed run is left behind.
  if (!shell_ended) ::kill(shell, SIGKILL);
  if (!program_ended) ::kill(program, SIGKILL);
  ::close(out[0]);
  EXPECT_TRUE(end_of_output) << "the helper's standard output is still held open 10 s after it was killed";
  EXPECT_TRUE(shell_ended) << "the shell the helper started (" << shell << ") still runs";
  EXPECT_TRUE(program_ended) << "the program the shell started (" << program << ") still runs";
}

}  // namespace vireth::testing::programs_end_with_test
