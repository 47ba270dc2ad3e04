// The loopback HTTPS server of the download tests: makes a test CA and a certificate for
// "localhost" with openssl, starts https_test_server.py with /usr/bin/python3 serving a folder,
// scripts its misbehaviour per path and reads the requests it saw. The server ends when this
// object is destroyed (its standard input closes).
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "own_process_group.h"

extern char** environ;

namespace vireth::testing {

class HttpsTestServer {
 public:
  // `dir` is an empty scratch folder; files to serve go under root().
  explicit HttpsTestServer(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(root());
    make_certificates();
    start();
  }
  ~HttpsTestServer() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::filesystem::path root() const { return dir_ / "root"; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(port_) + path; }

  void put_file(const std::string& path, const std::string& bytes) const {
    const auto file = root() / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // Appends misbehaviour steps for `path` (see the server's description).
  void script(const std::string& path, const nlohmann::json& steps) const {
    post("/_script", nlohmann::json{{"path", path}, {"steps", steps}}.dump());
  }
  void reset() const { post("/_reset", "{}"); }
  // The requests seen so far: path and Range header (null when none).
  nlohmann::json requests() const { return nlohmann::json::parse(request("/_log", nullptr)); }

  // Runs a program (a full path) with its output discarded; true when it exits with status 0.
  static bool run(std::vector<std::string> argv) {
    (void)vireth::test_fixtures::join_own_process_group();
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  void make_certificates() {
    const std::string d = dir_.string();
    std::ofstream(dir_ / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    const std::string ssl = "/usr/bin/openssl";
    certs_ok_ =
        run({ssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Vireth Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
        run({ssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=localhost"}) &&
        run({ssl, "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
             "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/ext.cnf"});
  }

  void start() {
    if (!certs_ok_) return;
    (void)vireth::test_fixtures::join_own_process_group();
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    const char* source = std::getenv("VIRETH_SOURCE_DIR");
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(source ? source : ".") + "/tests/servers/https_test_server.py",
                                     "--root", root().string(), "--cert", (dir_ / "server.pem").string(),
                                     "--key", (dir_ / "server.key").string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    FILE* f = ::fdopen(out[0], "r");
    char line[64] = {0};
    if (f && std::fgets(line, sizeof line, f)) std::sscanf(line, "PORT %d", &port_);
    if (f) std::fclose(f);
  }

  static std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  }

  std::string request(const std::string& path, const std::string* body) const {
    std::string reply;
    CURL* curl = curl_easy_init();
    const std::string u = url(path);
    curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return reply;
  }
  void post(const std::string& path, const std::string& body) const { request(path, &body); }

  std::filesystem::path dir_;
  bool certs_ok_ = false;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace vireth::testing
