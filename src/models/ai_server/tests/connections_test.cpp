// The model server's doors, without a model: only its own user's connections are served; a
// request must name the server as its Host and send JSON; wrongly typed fields are a 400 and a
// wrongly typed manifest leaves only itself out of the model list; idle and half-sent
// connections hold up nobody; and SIGTERM stops the program in order.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/ai_server/connections.h"
#include "models/ai_server/server.h"
#include "models/ollama_manager/sidecar_paths.h"
#include "models/ollama_manager/tests/sidecar_layout.h"

namespace vireth::ai_server {
namespace {

namespace fs = std::filesystem;
using ollama::testing::wait_until;

int connect_to(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// `request` sent whole on a new connection; what comes back until the server closes it (or 60 s).
std::string ask(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return "(no connection)";
  timeval limit{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  (void)!write(fd, request.data(), request.size());
  std::string reply;
  std::array<char, 4096> buf{};
  for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) reply.append(buf.data(), static_cast<size_t>(n));
  close(fd);
  return reply;
}

std::string post(std::uint16_t port, const std::string& path, const std::string& body,
                 const std::string& type = "application/json") {
  return ask(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nConnection: close\r\nContent-Type: " + type + "\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string tags(std::uint16_t port) {
  return ask(port, "GET /api/tags HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A server of its own in this process, on a free port, over a store with one sound manifest and
// one whose weights layer has a number for its media type.
struct Running {
  fs::path store = ollama::testing::test_home() / "connections-store";
  std::uint16_t port = 0;
  std::unique_ptr<Server> server;
  std::thread thread;

  explicit Running(uid_t owner = getuid()) {
    const std::string digest(64, 'a');
    const fs::path manifests = store / "manifests" / "registry.ollama.ai" / "library";
    write_file(manifests / "good" / "1", R"({"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:)" +
                                             digest + R"(","size":10}]})");
    write_file(manifests / "typed" / "1", R"({"layers":[{"mediaType":5,"digest":"sha256:)" + digest + R"(","size":10}]})");
    port = *ollama::allocate_port();
    ServerConfig config;
    config.models = store;
    config.owner = owner;
    server = std::make_unique<Server>(config);
    thread = std::thread([this] { server->listen(port); });
    wait_until([&] { return tags(port).starts_with("HTTP/1.1"); }, std::chrono::seconds(30));
  }
  ~Running() {
    server->stop();
    thread.join();
  }
};

TEST(ServerDoors, AnotherUsersConnectionIsRefused) {
  // The check itself: the owner of this test's own connection is this test's user.
  const Running mine;
  const int fd = connect_to(mine.port);
  ASSERT_GE(fd, 0);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
  const int client = connect_to(ntohs(at.sin_port));
  const int accepted = accept(listener, nullptr, nullptr);
  EXPECT_EQ(peer_owner(accepted), getuid());
  for (int f : {fd, listener, client, accepted}) close(f);
  // A server started for another user answers this user's requests 403 and names no model.
  const Running theirs(getuid() + 1);
  const std::string reply = tags(theirs.port);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << reply;
  EXPECT_NE(reply.find("this server serves only the user who started it"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("good"), std::string::npos) << reply;
  EXPECT_TRUE(tags(mine.port).starts_with("HTTP/1.1 200"));
}

TEST(ServerDoors, ForeignHostsOtherBodiesAndWronglyTypedFieldsAreClear4xx) {
  const Running r;
  const std::string p = std::to_string(r.port);
  const std::string chat = R"({"model":"good:1","messages":[{"role":"user","content":"Hi"}])";
  std::string many = R"({"model":"good:1","messages":[)";
  for (int i = 0; i < 1001; ++i) many += std::string(i ? "," : "") + R"({"role":"user","content":"x"})";
  many += "]}";
  const struct {
    const char* label;
    std::string reply;
    int status;
    std::string message;
  } cases[] = {
      {"a foreign Host", ask(r.port, "GET /api/tags HTTP/1.1\r\nHost: attacker.example:" + p + "\r\nConnection: close\r\n\r\n"),
       403, "requests must name this server as their Host: 127.0.0.1:" + p},
      {"no Host", ask(r.port, "GET /api/tags HTTP/1.0\r\n\r\n"), 403, "must name this server as their Host"},
      {"the loopback name with another port", ask(r.port, "GET /api/tags HTTP/1.1\r\nHost: 127.0.0.1:1\r\nConnection: close\r\n\r\n"),
       403, "must name this server as their Host"},
      {"a plain-text body", post(r.port, "/api/generate", R"({"model":"good:1","prompt":"Hi"})", "text/plain"), 415,
       "the request body must be JSON"},
      {"a form", post(r.port, "/v1/chat/completions", chat.substr(0, chat.size() - 1) + "}", "application/x-www-form-urlencoded"),
       415, "the request body must be JSON"},
      {"a response format whose type is a number", post(r.port, "/v1/chat/completions", chat + R"(,"response_format":{"type":5}})"),
       400, "response format of an object whose properties are all strings"},
      {"a schema whose type is a number",
       post(r.port, "/v1/chat/completions",
            chat + R"(,"response_format":{"type":"json_schema","json_schema":{"schema":{"type":5,"properties":{"a":{"type":"string"}}}}}})"),
       400, "response format of an object whose properties are all strings"},
      {"a part whose type is a number",
       post(r.port, "/v1/chat/completions", R"({"model":"good:1","messages":[{"role":"user","content":[{"type":5,"text":"x"}]}]})"),
       400, "every part of a message must be a text part"},
      {"more than 1000 messages", post(r.port, "/v1/chat/completions", many), 400, "holds more than 1000 messages"},
      {"more than 1 MiB of text", post(r.port, "/api/generate", R"({"model":"good:1","prompt":")" + std::string((1 << 20) + 1, 'a') + "\"}"),
       400, "the messages hold more than 1048576 bytes of text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.reply.starts_with("HTTP/1.1 " + std::to_string(c.status))) << c.reply.substr(0, 400);
    EXPECT_NE(c.reply.find(c.message), std::string::npos) << c.reply.substr(0, 400);
    EXPECT_EQ(c.reply.find("EXCEPTION_WHAT"), std::string::npos) << c.reply.substr(0, 400);
  }
  // The manifest with a number for its media type is left out; the other model is still listed.
  const std::string list = tags(r.port);
  EXPECT_TRUE(list.starts_with("HTTP/1.1 200")) << list;
  EXPECT_NE(list.find("\"name\":\"good:1\""), std::string::npos) << list;
  EXPECT_EQ(list.find("typed"), std::string::npos) << list;
}

// 200 idle connections and 20 that send a byte of their head now and then hold no worker: the
// model list is answered meanwhile, and a head that does not come whole is answered 408.
TEST(ServerDoors, IdleAndSlowConnectionsHoldUpNobody) {
  const Running r;
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(connect_to(r.port));
  std::vector<int> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(connect_to(r.port));
    (void)!write(slow.back(), "G", 1);
  }
  for (int i = 0; i < 5; ++i) {
    const auto began = std::chrono::steady_clock::now();
    const std::string list = tags(r.port);
    EXPECT_TRUE(list.starts_with("HTTP/1.1 200")) << list;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    for (int fd : slow) (void)!write(fd, "E", 1);
  }
  // The head deadline: a half-sent head is answered 408 and closed.
  timeval limit{60, 0};
  setsockopt(slow[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string reply;
  std::array<char, 4096> buf{};
  for (ssize_t n; (n = read(slow[0], buf.data(), buf.size())) > 0;) reply.append(buf.data(), static_cast<size_t>(n));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 408")) << reply;
  for (int fd : idle) close(fd);
  for (int fd : slow) close(fd);
}

// SIGTERM: every thread of the program blocks it, the one that waits for it stops the server, and
// the program ends with status 0 after its line.
TEST(ServerDoors, SigtermStopsTheProgramInOrder) {
  const auto port = ollama::allocate_port();
  ASSERT_TRUE(port);
  const fs::path out = ollama::testing::test_home() / "sigterm.out";
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string host = "OLLAMA_HOST=127.0.0.1:" + std::to_string(*port);
    const std::string models = "OLLAMA_MODELS=" + (ollama::testing::test_home() / "no-models").string();
    putenv(const_cast<char*>(host.c_str()));
    putenv(const_cast<char*>(models.c_str()));
    std::freopen(out.c_str(), "w", stdout);
    const char* program = std::getenv("VIRETH_TEST_SERVER");
    execl(program, program, "serve", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([&] { return tags(*port).starts_with("HTTP/1.1 200"); }, std::chrono::seconds(60)));
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60)));
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Vireth AI: signal 15, stopping"), std::string::npos) << text;
}

}  // namespace
}  // namespace vireth::ai_server
