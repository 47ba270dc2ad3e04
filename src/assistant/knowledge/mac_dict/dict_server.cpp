// The DICT client of the meaning lookup (see dict_server.h): one connection per word, "DEFINE wn"
// with the word quoted, the first definition's text read up to its closing dot.
#include "assistant/knowledge/mac_dict/dict_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace vireth::knowledge {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kWordClasses[][2] = {{"n", "noun"}, {"v", "verb"}, {"adj", "adjective"}, {"adv", "adverb"}};

class Connection {
 public:
  Connection(std::uint16_t port, Clock::time_point until) : until_(until) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      connected_ = true;
      return;
    }
    if (errno != EINPROGRESS || !wait(POLLOUT)) return;
    int error = 0;
    socklen_t size = sizeof error;
    connected_ = ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }

  bool send(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n > 0) {
        text.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!wait(POLLOUT)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // One line without its CR LF; none on a closed connection or past the deadline.
  std::optional<std::string> line() {
    while (true) {
      if (const std::size_t end = buffer_.find("\r\n"); end != std::string::npos) {
        std::string out = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return out;
      }
      if (buffer_.size() > kMaxBuffered || !wait(POLLIN)) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return std::nullopt;
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return std::nullopt;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  static constexpr std::size_t kMaxBuffered = 1 << 20;

  bool wait(short events) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, events, 0};
    return ::poll(&p, 1, static_cast<int>(left)) == 1 && (p.revents & events);
  }

  int fd_ = -1;
  bool connected_ = false;
  Clock::time_point until_;
  std::string buffer_;
};

// The status code at the start of a reply line, or 0.
int status_of(std::string_view line) {
  if (line.size() < 3) return 0;
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// The word as a quoted DICT argument; none for a word the protocol cannot carry unchanged
// (control characters, quotes and backslashes would change the command).
std::optional<std::string> quoted_word(std::string_view word) {
  if (word.empty() || word.size() > 80) return std::nullopt;
  for (const unsigned char c : word)
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return std::nullopt;
  return "\"" + std::string(word) + "\"";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> definition_from_wordnet_entry(std::string_view entry) {
  std::istringstream in{std::string(entry)};
  std::string headword;
  if (!std::getline(in, headword) || trim(headword).empty()) return std::nullopt;
  // The first sense: its part of speech, then its text up to the next sense or the examples.
  std::string joined;
  for (std::string line; std::getline(in, line);) {
    const std::string_view piece = trim(line);
    if (!piece.empty()) joined += (joined.empty() ? "" : " ") + std::string(piece);
  }
  std::string_view body = joined;
  std::string_view pos_word;
  for (const auto& [abbreviation, name] : kWordClasses) {
    if (body.starts_with(std::string(abbreviation) + " ")) {
      pos_word = name;
      body.remove_prefix(abbreviation.size() + 1);
      break;
    }
  }
  if (pos_word.empty()) return std::nullopt;
  if (const std::size_t colon = body.find(": "); colon != std::string_view::npos && colon < 4) body.remove_prefix(colon + 2);
  for (std::string_view end : {"; \"", " 2: ", " [syn:", " [ant:"})
    if (const std::size_t at = body.find(end); at != std::string_view::npos) body = body.substr(0, at);
  body = trim(body);
  if (body.empty()) return std::nullopt;
  return std::string(trim(headword)) + " | " + std::string(pos_word) + " " + std::string(body);
}

std::optional<std::string> dict_server_definition(std::string_view word, std::uint16_t port,
                                                  std::chrono::milliseconds deadline) {
  const auto argument = quoted_word(word);
  if (!argument) return std::nullopt;
  Connection server(port, Clock::now() + deadline);
  if (!server.connected()) return std::nullopt;
  const auto banner = server.line();
  if (!banner || status_of(*banner) != 220) return std::nullopt;
  if (!server.send("DEFINE wn " + *argument + "\r\n")) return std::nullopt;
  const auto found = server.line();
  if (!found || status_of(*found) != 150) return std::nullopt;
  const auto heading = server.line();
  if (!heading || status_of(*heading) != 151) return std::nullopt;
  std::string text;
  for (auto line = server.line(); line; line = server.line()) {
    if (*line == ".") {
      (void)server.send("QUIT\r\n");
      return definition_from_wordnet_entry(text);
    }
    // A line that begins with a dot has it doubled (RFC 2229, 2.4.3).
    text += line->starts_with("..") ? line->substr(1) : *line;
    text += '\n';
  }
  return std::nullopt;
}

}  // namespace vireth::knowledge
