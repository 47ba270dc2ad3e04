// Places, port and environment of the local model server (see the header).
#include "models/ollama_manager/sidecar_paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace vireth::ollama {

std::expected<std::filesystem::path, std::string> server_executable_path(const platform::Paths& paths) {
  const auto executable = paths.executable();
  if (!executable) return std::unexpected(std::string("the running executable's path could not be read"));
  if (!executable->has_parent_path() || executable->parent_path().empty())
    return std::unexpected(std::string("the executable path has no parent directory"));
  return executable->parent_path() / std::string(kServerFileName);
}

std::filesystem::path sidecar_home_dir(const std::filesystem::path& data_dir) { return data_dir / "ollama" / "home"; }
std::filesystem::path sidecar_models_dir(const std::filesystem::path& data_dir) { return data_dir / "ollama" / "models"; }

std::expected<std::uint16_t, std::string> allocate_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string error = std::strerror(errno);
    close(fd);
    return std::unexpected(error);
  }
  close(fd);
  return ntohs(address.sin_port);
}

std::vector<std::string> inherited_vars_to_clear(const std::vector<std::string>& environment) {
  std::vector<std::string> names;
  for (const auto& entry : environment) {
    const std::string name = entry.substr(0, entry.find('='));
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c); });
    if (upper.starts_with("OLLAMA_") || upper == "NO_PROXY" || upper == "ALL_PROXY" || upper == "HTTP_PROXY" ||
        upper == "HTTPS_PROXY")
      names.push_back(name);
  }
  return names;
}

std::vector<std::string> server_environment(const std::vector<std::string>& environment,
                                            const std::filesystem::path& home, const std::filesystem::path& models,
                                            std::uint16_t port) {
  const auto cleared = inherited_vars_to_clear(environment);
  static constexpr std::string_view kOwnNames[] = {"OLLAMA_NO_CLOUD", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                                   "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy",
                                                   "HOME", "OLLAMA_HOST", "OLLAMA_KEEP_ALIVE", "OLLAMA_MODELS",
                                                   "OLLAMA_NOPRUNE"};
  std::vector<std::string> out;
  for (const auto& entry : environment) {
    const std::string name = entry.substr(0, entry.find('='));
    if (std::find(cleared.begin(), cleared.end(), name) != cleared.end()) continue;
    if (std::find(std::begin(kOwnNames), std::end(kOwnNames), name) != std::end(kOwnNames)) continue;
    out.push_back(entry);
  }
  const std::string proxy = "http://127.0.0.1:9";
  const std::string no_proxy = "127.0.0.1,localhost,::1";
  for (const std::string& entry : {
           std::string("OLLAMA_NO_CLOUD=1"), "HTTP_PROXY=" + proxy, "http_proxy=" + proxy, "HTTPS_PROXY=" + proxy,
           "https_proxy=" + proxy, "ALL_PROXY=" + proxy, "all_proxy=" + proxy, "NO_PROXY=" + no_proxy,
           "no_proxy=" + no_proxy, "HOME=" + home.string(), "OLLAMA_HOST=127.0.0.1:" + std::to_string(port),
           std::string("OLLAMA_KEEP_ALIVE=-1"), "OLLAMA_MODELS=" + models.string(), std::string("OLLAMA_NOPRUNE=1")})
    out.push_back(entry);
  return out;
}

std::vector<std::string> own_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
  return out;
}

}  // namespace vireth::ollama
