// The programs a test process starts end when it ends, however it ends (a crash, an abort, ctest's
// timeout killing it), and so do the programs those start in turn (a bus's launchers, a web view's
// processes). Before it starts its first program the test process moves into a process group of
// its own, which every program it starts, and theirs, inherit; a watcher outside the process's tree
// (so that a kill of the tree spares it) holds the read end of a pipe that only the test process
// writes to. When the pipe reaches its end, the process has ended: the watcher asks the group to end
// (SIGTERM) and kills what is still in it three seconds later. The watcher stays in the group the
// process came from and passes on to the new group what a terminal sends there (Ctrl-C, Ctrl-Z, a
// hang-up), so the test and its programs still take them as one job. A normal end is unchanged: the
// fixtures stop their programs in order first, and the watcher finds nothing, or a straggler, left.
//
// A copy of the process made by fork alone (a death test, a helper) that starts programs gets a
// group and watcher of its own, so its programs end with it. Programs that make a session or group
// of their own leave the group and are not ended.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace vireth::test_fixtures {

namespace own_process_group_detail {

// Set in the watcher: the group it passes signals on to and ends.
inline pid_t watched_group = 0;

inline void pass_on(int signal) {
  const int saved = errno;
  (void)::kill(-watched_group, signal);
  errno = saved;
}

inline void leave_only_standard_files(int input) {
  const int null = ::open("/dev/null", O_RDWR);
  (void)::dup2(input >= 0 ? input : null, 0);
  (void)::dup2(null, 1);
  (void)::dup2(null, 2);
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 65536; ++fd) (void)::close(fd);
  }
}

inline void default_signals() {
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGCONT, SIGPIPE, SIGCHLD}) (void)::signal(s, SIG_DFL);
}

// The watcher: makes the group (its leader a child of the watcher that only waits), says the
// group's id on `ready`, then waits for the end of `watch`. Runs in a copy of a process that may
// have had other threads, so it keeps to system calls.
[[noreturn]] inline void watch(int watch_fd, int ready_fd) {
  default_signals();
  const pid_t leader = ::fork();
  if (leader == 0) {
    (void)::setpgid(0, 0);
    leave_only_standard_files(-1);
    while (true) ::pause();
  }
  if (leader > 0) (void)::setpgid(leader, leader);  // also here: the group exists before it is named
  const pid_t named = leader > 0 ? leader : 0;
  (void)::write(ready_fd, &named, sizeof named);
  if (leader <= 0) ::_exit(1);
  leave_only_standard_files(watch_fd);
  watched_group = leader;
  struct sigaction forward {};
  forward.sa_handler = pass_on;
  sigemptyset(&forward.sa_mask);
  for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGCONT}) (void)::sigaction(s, &forward, nullptr);
  char byte = 0;
  while (true) {
    const ssize_t n = ::read(0, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGCONT}) (void)::signal(s, SIG_IGN);
  (void)::kill(-leader, SIGTERM);
  (void)::kill(-leader, SIGCONT);  // a stopped program takes the SIGTERM once it runs
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    (void)::waitpid(leader, &status, WNOHANG);  // the leader's zombie would count as a member
    if (::kill(-leader, 0) != 0 && errno == ESRCH) ::_exit(0);
    ::usleep(10000);
  }
  (void)::kill(-leader, SIGKILL);
  (void)::waitpid(leader, &status, 0);
  ::_exit(0);
}

struct State {
  std::mutex mutex;
  pid_t owner = 0;  // the process the group and watcher below are for
  pid_t group = 0;
  int watch = -1;  // the pipe's write end, held by this process alone
};
inline State& state() {
  static State s;
  return s;
}

}  // namespace own_process_group_detail

// Puts this process in a process group of its own with a watcher that ends the group when the
// process ends (see above); call it before starting a program. Once per process: later calls only
// say whether it worked. On failure the process stays where it was and its programs do not end
// with it.
inline bool join_own_process_group() {
  namespace d = own_process_group_detail;
  auto& s = d::state();
  std::lock_guard lock(s.mutex);
  const pid_t self = ::getpid();
  if (s.owner == self) return s.group > 0;
  if (s.watch >= 0) ::close(s.watch);  // inherited by fork: the watcher of the process this was copied from
  s.owner = self;
  s.group = 0;
  s.watch = -1;
  int watch[2] = {-1, -1}, ready[2] = {-1, -1};
  if (::pipe2(watch, O_CLOEXEC) != 0) return false;
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ::close(watch[0]);
    ::close(watch[1]);
    return false;
  }
  // Through a child that ends at once, so that the watcher is not a descendant of this process.
  const pid_t between = ::fork();
  if (between == 0) {
    ::close(watch[1]);
    ::close(ready[0]);
    const pid_t watcher = ::fork();
    if (watcher == 0) d::watch(watch[0], ready[1]);
    ::_exit(watcher > 0 ? 0 : 1);
  }
  ::close(watch[0]);
  ::close(ready[1]);
  pid_t group = 0;
  if (between > 0) {
    int status = 0;
    while (::waitpid(between, &status, 0) < 0 && errno == EINTR) {
    }
    ssize_t n = -1;
    do {
      n = ::read(ready[0], &group, sizeof group);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof group)) group = 0;
  }
  ::close(ready[0]);
  if (group <= 0 || ::setpgid(0, group) != 0) {
    const int error = errno;
    ::close(watch[1]);  // the watcher, if any, ends its empty group and itself
    std::fprintf(stderr, "the programs this test starts may outlive it: no process group of its own (%s)\n",
                 group <= 0 ? "no watcher" : std::strerror(error));
    return false;
  }
  s.group = group;
  s.watch = watch[1];
  return true;
}

}  // namespace vireth::test_fixtures
