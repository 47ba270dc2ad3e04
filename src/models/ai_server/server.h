// The local model server ("Vireth AI"): the model list, the loaded model with its context, the
// warm-up generation and the chat-completions interface (whole, streamed, or as a JSON object of
// text members) over HTTP on 127.0.0.1, with the chat models of the store on the engine's
// decoder-only runtime. One model is loaded at a time and one request generates at a time; the
// others wait their turn. Only the connections of the user who started it are served, and only
// requests that name it as their Host (127.0.0.1 or localhost with its port) with JSON bodies, so
// that neither another user nor a web page can use it. A request it cannot serve gets an HTTP
// error whose body says why.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vireth::ai_server {

struct ServerConfig {
  std::filesystem::path models;                 // the store's root
  std::int32_t threads = 2;                     // compute threads of a generation
  std::size_t max_body = 10 * 1024 * 1024;      // larger request bodies are refused
  uid_t owner = ::getuid();                     // the one user whose connections are served
};

// The port of OLLAMA_HOST's value ("127.0.0.1:<port>", "http://127.0.0.1:<port>", or
// "127.0.0.1" for the usual 11434); any other address is refused with the reason.
std::expected<std::uint16_t, std::string> parse_host(std::string_view value);

// The compute threads of a generation: half the CPUs this process may run on (its affinity,
// which a container or `taskset` narrows), at least 1 and at most 4.
std::int32_t default_threads();

class Server {
 public:
  explicit Server(ServerConfig config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves 127.0.0.1:`port` until stop() (replies still generating then end at their next
  // token); false when the port cannot be listened on.
  bool listen(std::uint16_t port);
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vireth::ai_server
