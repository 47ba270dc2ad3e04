// "Vireth AI", the local model server program: `serve` listens on the loopback address of
// OLLAMA_HOST with the model store of OLLAMA_MODELS (else ~/.ollama/models) until SIGTERM or
// SIGINT, or until the process that started it has ended.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "models/ai_server/server.h"

namespace {

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

// Blocks the stop signals before any library's start-up code runs (the BLAS library starts its
// thread pool there): every thread inherits the mask, so the watcher alone takes the signals
// and the server stops in order instead of being ended by a thread that did not block them.
void block_stop_signals(int, char**, char**) {
  const sigset_t signals = stop_signals();
  sigprocmask(SIG_BLOCK, &signals, nullptr);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const kBlockStopSignals)(int, char**, char**) = block_stop_signals;

// Waits for a stop signal, or for the parent to go (the process is then handed to another
// parent), and stops the server.
void watch(vireth::ai_server::Server& server, pid_t parent, sigset_t signals) {
  const timespec pause{0, 250'000'000};
  for (;;) {
    const int got = sigtimedwait(&signals, nullptr, &pause);
    if (got > 0) {
      std::printf("Vireth AI: signal %d, stopping\n", got);
      break;
    }
    if (getppid() != parent) {
      std::printf("Vireth AI: the program that started this server has ended, stopping\n");
      break;
    }
  }
  std::fflush(stdout);
  server.stop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) != "serve") {
    std::fprintf(stderr, "usage: %s serve\n", argv[0]);
    return 2;
  }
  const pid_t parent = getppid();
  const char* host = std::getenv("OLLAMA_HOST");
  const auto port = vireth::ai_server::parse_host(host != nullptr && *host != '\0' ? host : "127.0.0.1");
  if (!port) {
    std::fprintf(stderr, "Vireth AI: %s\n", port.error().c_str());
    return 2;
  }
  vireth::ai_server::ServerConfig config;
  if (const char* models = std::getenv("OLLAMA_MODELS"); models != nullptr && *models != '\0') config.models = models;
  else if (const char* home = std::getenv("HOME"); home != nullptr) config.models = std::filesystem::path(home) / ".ollama" / "models";
  config.threads = vireth::ai_server::default_threads();

  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  vireth::ai_server::Server server(config);
  std::thread watcher(watch, std::ref(server), parent, signals);
  std::printf("Vireth AI: listening on 127.0.0.1:%u, models in %s, %d threads\n", *port, config.models.c_str(),
              config.threads);
  std::fflush(stdout);
  const bool served = server.listen(*port);
  if (!served) std::fprintf(stderr, "Vireth AI: cannot listen on 127.0.0.1:%u\n", *port);
  std::fflush(stdout);
  std::fflush(stderr);
  // listen() has ended the connections and joined the server's threads; the libraries' own
  // threads are left to end with the process.
  std::_Exit(served ? 0 : 1);
}
